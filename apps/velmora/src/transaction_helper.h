#pragma once
// What the four transaction screens do alike: one polled library event at a
// time shown in the image view, the balloon and the progress bar; a match
// result turned into a text, a sound and a balloon; the frame drawn round an
// image view; final images saved as bitmaps.
#include <QPoint>
#include <QString>
#include <cstdint>
#include <vector>

#include "norvik51.h"

class CZoomFingerprintWnd;
class QPainter;
class QProgressBar;
class QWidget;
struct CallOutState;
struct VelmoraSettings;

// Where a screen puts the balloon: shape (1 or 2), the anchor in the
// screen's client coordinates, the pointer's size and angle.
struct CallOutPlacement {
    int32_t shape;
    int32_t x, y;
    int32_t size;
    int32_t angle;
};

class CTransactionHelper {
public:
    enum Sound { kAccept = 0, kReject = 1, kEnroll = 2 };

    explicit CTransactionHelper(const VelmoraSettings& settings);

    // Handles the event (any of the others may be null) and gives it back to
    // the library; returns its type, -1 without an event. A confirm request
    // (type 15) opens its dialog once this returns, and the event goes back
    // when the dialog closes: ConfirmPending() says so meanwhile.
    int DispatchApiEvent(QVAPIMsg* event, CZoomFingerprintWnd* view, QProgressBar* progress,
                         CallOutState* balloon);
    bool ConfirmPending() const { return m_confirmPending; }
    // How events go back (QVReleaseMessage; tests that hand in events of
    // their own give their own).
    void SetEventRelease(void (*release)(QVAPIMsg*)) { m_release = release ? release : QVReleaseMessage; }
    // The balloon (or without one a message box) tells the result.
    void ShowTransactionResult(int16_t result, const QString& userId, bool identify, CallOutState* balloon,
                               const CallOutPlacement* placement);
    static QString PromptText(int type);
    static QString ResultText(int16_t result, const QString& userId, bool identify);
    void PlayResultSound(int sound) const;
    static void PlaceCallOut(CallOutState* balloon, const CallOutPlacement* placement, bool redraw);
    static void DrawImageFrame(QPainter& painter, const QWidget& screen, int x, int y, int width, int height);
    void SetSaveImages(bool save, const QString& path);
    bool SaveImages() const { return m_saveImages; }
    const QString& SavePath() const { return m_savePath; }
    void SetImagePrefix(const QString& prefix) { m_prefix = prefix.left(255); }
    static QString QuoteText(const QString& text);
    // The file written, or empty when nothing was: saving off, a non-square
    // image, or a file that cannot be written.
    QString WriteImageBmp(const uint8_t* pixels, int width, int height) const;
    // The saved bitmap's bytes: the image in the middle of a black 144 x 144
    // canvas (one larger than the canvas leaves it black).
    static std::vector<uint8_t> CanvasBmp(const uint8_t* pixels, int width, int height);

private:
    const VelmoraSettings& m_settings;
    std::vector<uint8_t> m_pixels;
    bool m_saveImages = false;
    QString m_savePath = "C:\\";
    QString m_prefix;
    bool m_confirmPending = false;
    void (*m_release)(QVAPIMsg*) = QVReleaseMessage;
};

// The progress bar's step (its property kProgressStep, else 10): one step
// on, back to the start past the end.
inline constexpr char kProgressStep[] = "progressStep";
void StepProgress(QProgressBar& bar);
