#pragma once
// The identify and validate screens: one-to-many identification against
// the whole database, or one-to-one validation of a user picked from it,
// through the library's polled transactions; each image in a 2X view, the
// balloon leading the finger, the result shown for the stall time
// ("MatchDelayTime") before the screen starts again or returns to the main
// menu ("AutoTransactionRestart"). Identify starts again only once the
// finger is lifted, polled on the screen's timer.
#include <QString>
#include <QTimer>

#include "screen_wnd.h"
#include "transaction_helper.h"

class CVelmoraFrame;
class CZoomFingerprintWnd;
struct CallOutState;
struct QVAPIMsg;

namespace apps {
class BitmapButton;
}

class CMatchWnd : public CScreenWnd {
    Q_OBJECT
public:
    static constexpr int kStallMs = 1500;
    enum Kind { kIdentify, kValidate };

    CMatchWnd(CVelmoraFrame& frame, Kind kind);
    ~CMatchWnd() override;

    bool Start() override;
    // One event of the transaction, as a tick takes it.
    void HandleEvent(QVAPIMsg* event);
    void CheckStall(uint32_t now);

    Kind Which() const { return m_kind; }
    bool Running() const { return m_running; }
    bool WaitingForLift() const { return m_waitForLift; }
    bool Stalling() const { return m_stall.isActive(); }
    const QString& UserId() const { return m_userId; }
    CZoomFingerprintWnd& View() { return *m_view; }
    CallOutState* Balloon() const { return m_balloon; }
    const CallOutPlacement& Placement(int i) const { return m_placements[i]; }
    int CurrentPlacement() const { return m_current; }
    apps::BitmapButton& BackButton() { return *m_back; }
    // Ends the stall at once, as its timer does.
    void OnStallEnd();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool Begin();
    void OnPoll();
    void Layout();
    QRect ViewRect() const;
    void Leds(uint32_t pattern) const;
    void BackToMenu();

    CVelmoraFrame& m_frame;
    const Kind m_kind;
    CZoomFingerprintWnd* m_view;
    apps::BitmapButton* m_back;
    CallOutState* m_balloon = nullptr;
    CallOutPlacement m_placements[2]{};
    int m_current = 0;
    QSize m_viewSize;
    QString m_userId;
    bool m_running = false, m_focusLost = false, m_waitForLift = false;
    uint32_t m_lastImage = 0;
    QTimer m_poll, m_stall;
};
