#pragma once
// One client of the multi-client program: a modeless "Client" dialog that
// owns a library object of its own, opens one sensor and one database, and
// runs the chosen transaction over and over, counted or for ever, with the
// events delivered by callback (on the library's thread) or polled from a
// timer. The window work of an event always happens on the GUI thread: the
// event handler posts messages (log line, status, image, start, stop, lost
// focus) to the dialog's queue, which it works through in order, pausing
// where a log line asks for a pause without blocking the event loop.
#include <QDialog>
#include <QString>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "apps/common/sound_player.h"
#include "norvik51.hpp"

class CFingerprintWnd;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

class CClientDlg : public QDialog {
    Q_OBJECT
public:
    enum Type { kEnroll, kEnrollPrimitive, kIdentify, kIdentifyPrimitive, kVerify, kDataCapture };
    enum Mode { kCallback, kPolled };
    static constexpr char kDefaultDatabase[] = "C:\\QVDataBase.dat";

    explicit CClientDlg(QWidget* frame = nullptr);
    ~CClientDlg() override;

    // Places the dialog in the cascade, opens the sensor and the database;
    // false (after telling the person) when the client cannot be made.
    bool Create();
    bool OpenSensor();
    // The database path the person chooses (the default one unless).
    QString ChooseDatabase();

    // What the person does.
    void OnStart();
    void OnLoopForever();
    void OnClear();
    void OnCloseClient();

    // The client messages, handled on the GUI thread.
    bool OnStartTransaction();
    void OnStopTransaction();
    void OnLostFocus();
    // One event of the library; on the library's thread in callback mode.
    void HandleApiEvent(QVAPIMsg* event);
    static void EventCallback(void* context, QVAPIMsg* event);
    void Shutdown();

    // The cascade's next position on a screen of `screen` size (shared by
    // every client of the process).
    static QPoint NextCascadePosition(const QSize& screen);
    static void ResetCascade();

    bool Running() const { return m_running; }
    bool Active() const { return m_active; }
    uint32_t Count() const;
    QString SensorName() const { return m_sensorName; }
    QString DatabasePath() const { return m_databasePath; }
    bool DatabaseOpen() const { return m_databaseOpen; }
    norvik51::CQVServicesMgr* Manager() const { return m_manager; }
    QListWidget& LogList() { return *m_log; }
    QLabel& StatusText() { return *m_status; }
    QPushButton& StartButton() { return *m_start; }
    QLineEdit& CountEdit() { return *m_countEdit; }
    QCheckBox& LoopForever() { return *m_loopForever; }
    QRadioButton& TypeRadio(Type type);
    QRadioButton& ModeRadio(Mode mode);
    CFingerprintWnd& ImageWindow() { return *m_image; }
    QTimer& RestartTimer() { return m_restartTimer; }

signals:
    // The client has shut down; the frame takes it off its list.
    void Closed(CClientDlg* client);

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Message {
        enum Kind { Log, Status, Start, Stop, LostFocus, Image, AwaitLift };
        Message(Kind k, QString t = {}, uint32_t v = 0, int pause = 0)
            : kind(k), text(std::move(t)), value(v), pauseMs(pause) {}
        Kind kind;
        QString text;
        uint32_t value = 0;
        int pauseMs = 0;
        bool beep = false;
        apps::SoundPlayer::Beep beepKind = apps::SoundPlayer::Beep::Ok;
        std::vector<uint8_t> pixels;  // an image to show; empty clears
        int width = 0, height = 0;
    };

    // Any thread: appends to the queue through the GUI thread.
    void Post(Message message);
    void PostLog(const QString& text, int pauseMs = 0);
    void PostLog(const QString& text, int pauseMs, apps::SoundPlayer::Beep beep);
    void PostImage(const uint8_t* image);
    void Drain();
    void Handle(const Message& message);
    void RefreshImage(const Message& message);
    void EnableControls(bool enabled);
    void ReadControls();
    void OnPollTimer();
    void OnLiftTimer();
    void OnRestartTimer();
    QVAPICallback Callback() const;
    // Library-thread halves of the event table.
    void EndOfTransaction();
    void AcquireDone();
    void PrimitiveEnrollView(const std::vector<uint8_t>& image);

    // Owned; stays set until its destructor has ended the library's
    // threads, so that an event handler never finds it gone.
    norvik51::CQVServicesMgr* m_manager = nullptr;
    bool m_databaseOpen = false;
    QString m_databasePath = kDefaultDatabase;
    QString m_sensorName;

    // Set on the GUI thread while no transaction runs; read by the handler.
    std::atomic<int> m_type{kDataCapture};
    std::atomic<int> m_mode{kPolled};
    std::atomic<bool> m_loopForeverOn{false};
    bool m_running = false;
    std::atomic<bool> m_active{false};

    // What the GUI thread and the library's thread share, under m_lock.
    mutable std::mutex m_lock;
    uint32_t m_count = 1;
    QString m_userId;
    uint16_t m_finger = 0;
    QString m_verifyUserId;
    std::vector<uint8_t> m_reference;  // the primitive enrolment's template so far
    uint32_t m_imageCount = 0, m_minimumImages = 0, m_touchLimit = 0;

    std::deque<Message> m_queue;
    bool m_paused = false;
    QTimer m_pauseTimer, m_pollTimer, m_liftTimer, m_restartTimer;
    bool m_shutDown = false;

    QButtonGroup* m_types;
    QButtonGroup* m_modes;
    QLineEdit* m_countEdit;
    QCheckBox* m_loopForever;
    QPushButton* m_start;
    QPushButton* m_close;
    QListWidget* m_log;
    QLabel* m_status;
    QPushButton* m_clear;
    CFingerprintWnd* m_image;
    int m_imageWidth = 96, m_imageHeight = 96;
};
