#pragma once
// The working surface of Tessivo: the users of the internal database, the
// external templates held in memory, the operation buttons and the log.
// Every transaction runs through the sensor library's plain functions; its
// events come by callback on the library's thread, or from a poll thread of
// the dialog's own, and are handled on the GUI thread in the order they
// came. Waits for a lifted finger, for the period of continuous acquisition
// and for the previous acquisition are timers, never a blocked event loop.
#include <QDialog>
#include <QString>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <memory>
#include <thread>
#include <vector>

#include "demo_settings.h"
#include "norvik51.h"

class CScanDlg;
class QLabel;
class QListWidget;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// A user id into a 24-byte field: at most 23 bytes, the rest zero.
inline void CopyUserId(char (&to)[24], const char* from) {
    const std::size_t length = strnlen(from, sizeof to - 1);
    std::memset(to, 0, sizeof to);
    std::memcpy(to, from, length);
}

// One external template: the row of the external list that holds it owns it.
struct ExternalTemplate {
    uint32_t kind = 2;  // 1 small, 2 large
    char userId[24] = {};
    uint16_t finger = 0;
    std::vector<uint8_t> bytes;  // its length is the template's
    uint32_t Length() const { return uint32_t(bytes.size()); }
};

class CDemoCtlDlg final : public QDialog {
    Q_OBJECT
public:
    enum Operation { kNone = 0, kEnroll = 1, kIdentify = 2, kValidate = 3, kVerify = 4, kAcquire = 5 };
    enum Control {
        kEnrollButton = 1007,
        kIdentifyButton = 1008,
        kValidateButton = 1009,
        kVerifyButton = 1010,
        kAcquireButton = 1011,
        kCancelButton = 1012,
        kDeleteUser = 1018,
        kDeleteAllUsers = 1019,
        kDetails = 1020,
        kDeleteExternal = 1024,
        kDeleteAllExternal = 1025,
        kImport = 1027,
        kExport = 1028,
        kVerifyImage = 1029,
        kClearLog = 1037,
        kEmptyBuffer = 1043,
        kIdentifyImage = 1066,
        kChangeSettings = 1100,
        kEnrollMore = 1101,
        kExternalMore = 1102,
        kDatabaseMore = 1103,
        kCaptureMore = 1104
    };
    static constexpr int kAuthenticationBytes = 1536;

    explicit CDemoCtlDlg(QWidget* frame);
    ~CDemoCtlDlg() override;

    // The start: settings, columns, database, notifications, template key.
    void OnInitDialog();

    // The database.
    QVLibStatus OpenDatabase(bool showErrors);
    void CloseDatabase();
    int PopulateInternalDbListCtl();
    void DatabaseErrorText(QVLibStatus status);
    static QString DatabaseErrorMessage(QVLibStatus status);
    bool DatabaseOpen() const { return m_databaseOpen; }

    // What the buttons do.
    void OnImport();
    QVLibStatus ExportTemplate(const char* userId, uint16_t finger);
    void OnDeleteUsers();
    void OnDeleteAllUsers();
    void OnDeleteExternal();
    void OnDeleteAllExternal();
    void OnDetails();
    void OnEnroll();
    void OnIdentify();
    void OnIdentifyImage();
    void OnValidate();
    void OnVerify();
    void OnVerifyImage();
    void OnAcquire();
    void OnClearLog();
    void OnEmptyBuffer();
    void CancelOperation(bool quiet);
    void Shutdown();

    // The settings.
    const DemoSettings& Settings() const { return m_settings; }
    int ApplySettings(const DemoSettings& changed);
    void ShowSettingsSheet(int startPage);

    // The transactions.
    int StartNextAcquireImageOpUsingOpMode(int mode);
    // An event, on the GUI thread; `serial` names the operation it came for.
    int HandleApiEvent(QVAPIMsg* event);
    static void ApiCallback(void* context, QVAPIMsg* event);
    static void OnAsyncNotification(void* context, QVAPIMsg* event);
    void ProcessAcquireImageDataReady();
    // A match of a verification: the matched item, by the library's index,
    // named in `matchText` (%1 its user id, %2 its finger) and given the
    // grown template when the library wrote one. False for an index outside
    // the verified items.
    bool ReplaceVerifiedTemplate(uint32_t index, const QVTemplateBuffer& updated, const QString& matchText);

    void LogResult(const QString& text, bool withMode, std::optional<QVLibStatus> status = std::nullopt);
    void UpdateControls();
    void SetBusy();
    void SetFinished();

    // What tests and the frame look at.
    int CurrentOperation() const { return m_operation; }
    bool PollThreadRunning() const { return !m_pollEnded; }
    int PollThreadsStarted() const { return m_pollThreadsStarted; }
    const void* GetRawQvImageObj() const { return m_buffered.empty() ? nullptr : m_buffered.data(); }
    CScanDlg& ScanDlg() const { return *m_scan; }
    QTreeWidget& UserList() const { return *m_users; }
    QTreeWidget& ExternalList() const { return *m_external; }
    QListWidget& LogList() const { return *m_log; }
    QPushButton& Button(Control id) const;
    QLabel& UserCount() const { return *m_userCount; }
    QLabel& ExternalCount() const { return *m_externalCount; }
    QLabel& BufferedCount() const { return *m_bufferedCount; }
    QLabel& DisabledText() const { return *m_disabled; }
    std::shared_ptr<ExternalTemplate> ExternalItem(int row) const;
    void AddExternalTemplate(std::shared_ptr<ExternalTemplate> item);
    QTimer& LiftTimer() { return m_liftTimer; }
    QTimer& StartTimer() { return m_startTimer; }

signals:
    // A step of the dialog that a test waits for: an operation ended.
    void Finished();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct Event;
    // The library's threads reach only a dialog that is still alive.
    void SetLive(bool live);
    static bool WithLive(void* context, const std::function<void(CDemoCtlDlg&)>& call);
    QPushButton* MakeButton(const QString& text, Control id, int x, int y, int width, int height = 14);
    QVAPICallback Callback() const;
    void* Context();
    // The operation starts: its serial number, which its events carry.
    void BeginOperation(int operation);
    void Deliver(std::shared_ptr<Event> event);
    void StartPollThread();
    void StopPollThread();
    void PollThread();
    void Finish();
    void EndOperation();
    void BeginAcquisition(int mode);
    void OnLiftTimer();
    void EndEnroll();
    void EndIdentify();
    void EndValidate();
    void EndVerify();
    std::vector<std::shared_ptr<ExternalTemplate>> SelectedExternal() const;
    void SetUserRow(const QVUserInfo& info);
    void SelectionChanged(QTreeWidget* list);
    void FocusSelectedList();
    void ReloadAfterNotification();
    void RegisterNotification(bool on);
    void HandOverTemplateKey(bool on);
    const uint8_t* AuthenticationRecord() const { return m_authentication.data(); }

    DemoSettings m_settings;
    bool m_settingsLoaded = false;
    std::vector<uint8_t> m_authentication;
    bool m_databaseOpen = false;
    bool m_notificationRegistered = false;

    // The operation: written on the GUI thread, read by the event threads.
    std::atomic<int> m_operation{kNone};
    std::atomic<uint32_t> m_serial{0};
    bool m_waitForLift = false;
    bool m_acquireGate = true;  // the previous acquisition's done event has been handled
    uint32_t m_templateKind = 2;
    char m_userId[24] = {};
    uint16_t m_finger = 0;
    uint32_t m_templateSize = 0;
    // An enrollment from acquired images.
    uint32_t m_imageCount = 0, m_minimumImages = 0, m_touchLimit = 0;
    std::vector<uint8_t> m_reference;
    // A verification: the items given to the library, in its order.
    std::vector<std::shared_ptr<ExternalTemplate>> m_verifyItems;
    char m_validateId[24] = {};
    // The newest final image (one at most), as the library gave it.
    std::vector<uint8_t> m_buffered;

    std::thread m_pollThread;
    std::atomic<bool> m_pollStop{false};
    std::atomic<bool> m_pollEnded{true};
    int m_pollThreadsStarted = 0;
    QTimer m_liftTimer, m_startTimer;
    int m_pendingMode = 0;

    CScanDlg* m_scan = nullptr;
    QTreeWidget *m_users, *m_external;
    QListWidget* m_log;
    QLabel *m_userCount, *m_externalCount, *m_bufferedLabel, *m_bufferedCount, *m_disabled;
    std::vector<QPushButton*> m_buttons;
    bool m_shutDown = false;
};
