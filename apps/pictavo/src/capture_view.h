#pragma once
// The capture program's view: the image window at the top left, and beside
// it the "Start Image Acquire" and "Cancel" buttons over the finger and the
// prompt panels. A capture takes two final images from the first free
// sensor, polling the library on a 100 ms timer, shows each, and offers to
// save the second.
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <vector>

#include "capture_fingerprint_wnd.h"
#include "prompt_wnd.h"

class QLabel;
class QPushButton;
struct QVAPIMsg;

class CCaptureView : public QWidget {
    Q_OBJECT
public:
    // The pause after the sensor opens, before its chip revision is asked.
    static void SetStartPauseMs(int ms);

    // Starts the library and opens the first free sensor (telling the person
    // when either fails; the view then runs without a sensor).
    explicit CCaptureView(int zoom, QWidget* parent = nullptr);
    ~CCaptureView() override;

    void SetZoom(int zoom);
    int Zoom() const { return m_zoom; }
    // The file the next save writes, also shown in `pathPane` when given.
    void SetOutputPath(const QString& path);
    const QString& OutputPath() const { return m_outputPath; }
    void SetPathPane(QLabel* pathPane);

    // The view's parts for a given zoom, in view coordinates.
    struct Layout {
        QRect outline, start, cancel, finger, prompt;
    };
    static Layout LayoutFor(int zoom);

    bool Acquiring() const { return m_acquiring; }
    bool TimerRunning() const { return m_timer.isActive(); }
    bool SecondImage() const { return m_secondImage; }
    int ImageSide() const { return m_imageSide; }
    CCaptureFingerprintWnd& ImageWindow() { return *m_image; }
    CPromptWnd& FingerPanel() { return *m_finger; }
    CPromptWnd& PromptPanel() { return *m_prompt; }
    QPushButton& StartButton() { return *m_start; }
    QPushButton& CancelButton() { return *m_cancel; }
    // The image item the last acquisition ended with.
    const std::vector<uint8_t>& LastFinalItem() const { return m_finalItem; }

    // One event of the capture (the timer's, or a test's); the caller gives
    // a library event back.
    void HandleEvent(const QVAPIMsg& event);

public slots:
    void OnStartAcquire();
    void OnCancel();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void OnTimer();
    void StopAcquire();
    void Fail(const QString& text);
    void ApplyLayout();

    int m_zoom;
    bool m_libraryUp = false, m_sensorOpen = false;
    int m_imageSide = 128;
    bool m_acquiring = false, m_secondImage = false;
    QTimer m_timer;
    QString m_outputPath;
    std::vector<uint8_t> m_finalItem;
    QLabel* m_pathPane = nullptr;
    CCaptureFingerprintWnd* m_image;
    QPushButton* m_start;
    QPushButton* m_cancel;
    CPromptWnd* m_finger;
    CPromptWnd* m_prompt;
};

// Shows what an event of a capture says: the image of an image event in the
// image window, finger on and off in the finger panel, the place and
// lift-and-replace prompts in the prompt panel. Returns the event's type,
// -1 for no event.
int DispatchCaptureEvent(const QVAPIMsg* event, CCaptureFingerprintWnd& image, CPromptWnd& prompt,
                         CPromptWnd& finger);
