#pragma once
// The data-capture screen: acquisitions one after the other, each image
// streamed into a zoomable view (1X, 2X, 4X), each final image saved when
// saving is on; after one, the next begins ("AutoTransactionRestart") or
// the main menu comes back. A sensor taken by another program stops the
// stream until this program is active again.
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

class CDataCaptureWnd : public CScreenWnd {
    Q_OBJECT
public:
    CDataCaptureWnd(CVelmoraFrame& frame, int zoom);
    ~CDataCaptureWnd() override;

    bool Start() override;
    void HandleEvent(QVAPIMsg* event);
    // The zoom for the next image (0 1X, 1 2X, 2 4X).
    void SetZoom(int zoom);
    int Zoom() const { return m_zoom; }

    bool Running() const { return m_running; }
    bool FocusLost() const { return m_focusLost; }
    // How often another program took the sensor's focus from the stream.
    int FocusLosses() const { return m_focusLosses; }
    bool PromptVisible() const { return m_promptVisible; }
    CZoomFingerprintWnd& View() { return *m_view; }
    CallOutState* Balloon() const { return m_balloon; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnTimer();
    bool Begin();
    void ResizeFor(int width, int height);
    void Layout();
    int Factor() const { return 1 << m_zoom; }

    CVelmoraFrame& m_frame;
    int m_zoom;
    QSize m_viewSize;
    CZoomFingerprintWnd* m_view;
    apps::BitmapButton* m_back;
    CallOutState* m_balloon = nullptr;
    CallOutPlacement m_placement{};
    bool m_running = false, m_focusLost = false, m_promptVisible = true;
    int m_focusLosses = 0;
    QTimer m_timer;
};
