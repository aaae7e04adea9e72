#include "data_capture_wnd.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <cmath>
#include <vector>

#include "apps/common/bitmap_button.h"
#include "apps/common/prompts.h"
#include "norvik51.h"
#include "velmora/callout.h"
#include "velmora_frame.h"
#include "zoom_fingerprint_wnd.h"

namespace {

const char kPrompt[] = "Place your finger on the sensor to capture images...";
const char kCannotStream[] = "Velmora was not able to initialize image streaming.";

}  // namespace

CDataCaptureWnd::CDataCaptureWnd(CVelmoraFrame& frame, int zoom) : m_frame(frame), m_zoom(std::clamp(zoom, 0, 2)) {
    setObjectName("Data Capture Window");
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_viewSize = frame.LastImageSize() * Factor();
    m_view = new CZoomFingerprintWnd(m_zoom, this);
    m_back = new apps::BitmapButton(QPixmap(":/assets/back105.png"), QPixmap(":/assets/back106.png"), this);
    m_back->setObjectName("button300");
    m_back->resize(48, 48);
    connect(m_back, &QAbstractButton::clicked, this, [this] {
        QMetaObject::invokeMethod(&m_frame, [frame = &m_frame] { frame->OnCommand(CVelmoraFrame::kBack); },
                                  Qt::QueuedConnection);
    });
    m_balloon = CreateCallOut(this, nullptr);
    Layout();
    SetCallOutText(m_balloon, QString(kPrompt), false);
    m_frame.Helper().SetImagePrefix("DataCapture");
    m_timer.setInterval(100);
    connect(&m_timer, &QTimer::timeout, this, &CDataCaptureWnd::OnTimer);
}

CDataCaptureWnd::~CDataCaptureWnd() {
    m_timer.stop();
    if (m_running) QVAbortTransaction();
    DestroyCallOut(m_balloon);
}

bool CDataCaptureWnd::Begin() {
    m_running = QVBeginAcquireImage(nullptr, nullptr, 0, nullptr) == QV_LIB_OK;
    return m_running;
}

bool CDataCaptureWnd::Start() {
    if (!Begin()) {
        apps::prompts().message(window(), kCannotStream, "Error", apps::Buttons::Ok, apps::Icon::Warning);
        return false;
    }
    m_timer.start();
    return true;
}

void CDataCaptureWnd::OnTimer() {
    if (m_running) {
        if (QVAPIMsg* event = QVGetNextMessage()) HandleEvent(event);
    }
    if (!m_running && m_focusLost && QApplication::activeWindow()) {
        if (!Begin()) {
            apps::prompts().message(window(), kCannotStream, "Error", apps::Buttons::Ok, apps::Icon::Warning);
            m_frame.OnCommand(CVelmoraFrame::kBack);
            return;
        }
        m_focusLost = false;
    }
}

void CDataCaptureWnd::HandleEvent(QVAPIMsg* event) {
    const int type = event->type;
    if (type == QV_LIB_MSG_IMAGE_ITEM) {
        int16_t height = 0, width = 0;
        if (QVGetImageXYSizes(event->data, &height, &width) == QV_LIB_OK) ResizeFor(width, height);
    } else if (type == QV_LIB_MSG_FINGER_ON) {
        ShowCallOut(m_balloon, false);
        m_promptVisible = false;
    } else if (type == QV_LIB_MSG_FINGER_OFF) {
        ShowCallOut(m_balloon, true);
        m_promptVisible = true;
    } else if (type == QV_LIB_MSG_PLACE_FINGER && m_promptVisible) {
        ShowCallOut(m_balloon, true);
        m_promptVisible = false;
    }
    switch (m_frame.Helper().DispatchApiEvent(event, m_view, nullptr, nullptr)) {
        case QV_LIB_MSG_ACQUIRE_IMAGE_DONE: {
            m_running = false;
            std::vector<uint8_t> item(QVGetImageItemSize());
            if (QVEndAcquireImage(item.data()) == QV_LIB_OK) {
                int16_t h = 0, w = 0;
                std::vector<uint8_t> pixels(16384);
                if (QVGetImageXYSizes(item.data(), &h, &w) == QV_LIB_OK && int(w) * h <= 16384) {
                    ResizeFor(w, h);
                    if (QVCopyImagePixels(pixels.data(), item.data()) == QV_LIB_OK)
                        m_frame.Helper().WriteImageBmp(pixels.data(), w, h);
                }
            }
            if (!m_frame.Settings().autoTransactionRestart) {
                m_timer.stop();
                QMetaObject::invokeMethod(&m_frame, [frame = &m_frame] { frame->OnCommand(CVelmoraFrame::kBack); },
                                          Qt::QueuedConnection);
            } else {
                Begin();
            }
            break;
        }
        case QV_LIB_MSG_TIMEOUT: Begin(); break;
        case QV_LIB_MSG_FOCUS_LOST:
            QVAbortTransaction();
            m_running = false;
            m_focusLost = true;
            ++m_focusLosses;
            break;
        default: break;
    }
}

void CDataCaptureWnd::ResizeFor(int width, int height) {
    // A non-square image puts the view at 1X; so does the screen.
    if (width != height) m_zoom = CZoomFingerprintWnd::k1X;
    const QSize wanted(Factor() * width, Factor() * height);
    if (wanted == m_viewSize) return;
    m_viewSize = wanted;
    m_frame.SetLastImageSize(QSize(width, height));
    Layout();
    repaint();
}

void CDataCaptureWnd::SetZoom(int zoom) {
    m_zoom = std::clamp(zoom, 0, 2);
    Layout();
    update();
    m_view->SetZoom(m_zoom);
}

void CDataCaptureWnd::Layout() {
    const int w = 2 * width() / 3;
    const int x = std::max(0, (w - m_viewSize.width()) / 2);
    const int y = (height() - m_viewSize.height()) / 2;
    m_view->setGeometry(x, y, std::max(1, std::min(w - 2, m_viewSize.width())), m_viewSize.height());
    m_back->move(width() - 72, height() - 72);
    const QRect view = m_view->geometry();
    m_placement = {2, view.right() + 1 + 10, view.top() + view.height() / 3,
                   int(std::abs((view.width() / 2.0) / std::cos(35 * 6.28 / 360))) + 10, 35};
    CTransactionHelper::PlaceCallOut(m_balloon, &m_placement, true);
}

void CDataCaptureWnd::resizeEvent(QResizeEvent*) { Layout(); }

void CDataCaptureWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0xC0, 0xC0, 0xC0));
    painter.setPen(Qt::white);
    painter.drawLine(0, 0, width() - 1, 0);
    const int w = 2 * width() / 3;
    painter.setClipRect(0, 0, w - 2, height());
    const QRect view = m_view->geometry();
    CTransactionHelper::DrawImageFrame(painter, *this, (w - view.width()) / 2, (height() - view.height()) / 2,
                                       view.width(), view.height());
}
