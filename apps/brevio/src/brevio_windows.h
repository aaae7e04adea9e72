#pragma once
// The windows the Brevio API opens for each call: one operation window at a
// time (identify and validate, or enroll with its progress panel), its
// fingerprint preview, its status bar with four lamps and, for enrolment,
// the progress panel. They are process-wide, as the API that drives them.
#include <QWidget>
#include <cstdint>
#include <vector>

class QLabel;
class QProgressBar;
class QTimer;

namespace brevio {

// The preview: the last image 1:1, or an olive fill without one.
class CFingerprintPreview : public QWidget {
public:
    CFingerprintPreview(QWidget* parent, int side);
    // With pixels (side x side, top row first) shows them; null clears.
    void SetPreview(const uint8_t* pixels);
    bool HasImage() const { return m_hasImage; }
    int Side() const { return m_side; }
    const std::vector<uint8_t>& Pixels() const { return m_pixels; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int m_side;
    std::vector<uint8_t> m_pixels;
    bool m_hasImage = false;
};

// The bottom bar: a text and four lamps in a sunken box at the right end;
// lamp 0 (no finger) and lamp 1 (finger on) blink every 350 ms.
class CStatusLampBar : public QWidget {
public:
    explicit CStatusLampBar(QWidget* parent);
    void SetLamp(int index);
    int Lamp() const { return m_lamp; }
    bool Blinking() const { return m_blink; }
    QString Text() const { return m_text; }
    // The colour lamp i shows now.
    QColor LampColour(int i) const;
    QTimer& BlinkTimer() { return *m_timer; }
    // The timer's tick: a blue or yellow lamp goes dark or lit again.
    void Blink();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_text = "Ready";
    int m_lamp = 0;
    bool m_blink = false;
    QTimer* m_timer;
};

// The enroll window's panel: an empty label and a progress bar that steps
// by 2 up to twice the touch limit.
class CProgressPanel : public QWidget {
public:
    CProgressPanel(QWidget* parent, int touchLimit);
    void Step();
    void Fill();
    QProgressBar& Bar() { return *m_bar; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QLabel* m_label;
    QProgressBar* m_bar;
};

// The identify/validate or enroll window, 320 x 320 and centred. Closing it
// sets the caller's close flag and aborts the transaction; the window stays
// until the API destroys it.
class COperationWnd : public QWidget {
public:
    COperationWnd(QWidget* owner, const QString& title, int* closeFlag, bool enroll);
    CFingerprintPreview& Preview() { return *m_preview; }
    CStatusLampBar& StatusBar() { return *m_status; }
    CProgressPanel* Progress() { return m_progress; }
    bool IsEnroll() const { return m_progress != nullptr; }

protected:
    void paintEvent(QPaintEvent*) override;
    void closeEvent(QCloseEvent* event) override;

private:
    int* m_closeFlag;
    CFingerprintPreview* m_preview = nullptr;
    CStatusLampBar* m_status = nullptr;
    CProgressPanel* m_progress = nullptr;
};

// The preview's side: 96 on a Plessor chip (revision 0xAC01....), else 128.
int PreviewSide();
// The height of a window caption, which sizes the bars.
int CaptionHeight();

// The process-wide operation window.
COperationWnd* CreateOperationWindow(QWidget* owner, const QString& title, int* closeFlag);
COperationWnd* CreateEnrollWindow(QWidget* owner, const QString& title, int* closeFlag);
void DestroyOperationWindow();
COperationWnd* OperationWindow();
void BrevioSetPreview(const uint8_t* pixels);
void BrevioSetLamp(int index);  // 0-3; other values are ignored
void BrevioStepProgress();
void BrevioFillProgress();

}  // namespace brevio
