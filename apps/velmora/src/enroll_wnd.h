#pragma once
// The enroll screen: asks for the user id and finger, then enrolls that
// finger through the library's polled enrolment: each image in a 2X view, a
// progress bar step per lift-and-replace request, a balloon whose pointer
// swings between two angles at each prompt, and the result in a message box
// before the main menu.
#include <QElapsedTimer>
#include <QRect>
#include <QString>
#include <QTimer>

#include "screen_wnd.h"
#include "transaction_helper.h"

class CVelmoraFrame;
class CZoomFingerprintWnd;
class QProgressBar;
struct CallOutState;
struct QVAPIMsg;

namespace apps {
class BitmapButton;
}

class CEnrollWnd : public CScreenWnd {
    Q_OBJECT
public:
    static constexpr int kStallMs = 1500;

    explicit CEnrollWnd(CVelmoraFrame& frame);
    ~CEnrollWnd() override;

    // The user dialog, the warning and the enrolment's begin; false (the
    // frame keeps its screen) when the dialog is cancelled or the library
    // cannot begin, or when the library gives no touch limit.
    bool Start() override;

    // One event of the enrolment, as a tick takes it; given back through
    // the helper.
    void HandleEvent(QVAPIMsg* event);
    // Clears the view once no image came for kStallMs before `now` (ms).
    void CheckStall(uint32_t now);

    bool Running() const { return m_running; }
    const QString& UserId() const { return m_userId; }
    CZoomFingerprintWnd& View() { return *m_view; }
    QProgressBar& Progress() { return *m_progress; }
    CallOutState* Balloon() const { return m_balloon; }
    const CallOutPlacement& Placement(int i) const { return m_placements[i]; }
    int CurrentPlacement() const { return m_current; }
    // The clickable "Cancel" title and its description's place.
    QRect CancelTitleRect() const;
    QRect DescriptionRect() const;
    apps::BitmapButton& CancelButton() { return *m_cancel; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void OnTimer();
    void Layout();
    void ComputePlacements();
    void Finish(const QString& text, int icon);
    QRect ViewRect() const;
    void BackToMenu();

    CVelmoraFrame& m_frame;
    CZoomFingerprintWnd* m_view;
    apps::BitmapButton* m_cancel;
    QProgressBar* m_progress;
    CallOutState* m_balloon = nullptr;
    CallOutPlacement m_placements[2]{};
    int m_current = 0;
    QSize m_viewSize;
    QString m_userId;
    uint32_t m_templateSize = 0;
    bool m_running = false;
    uint32_t m_lastImage = 0;
    QTimer m_timer;
};
