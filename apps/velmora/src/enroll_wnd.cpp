#include "enroll_wnd.h"

#include <QFontDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <cmath>
#include <cstring>
#include <vector>

#include "apps/common/bitmap_button.h"
#include "apps/common/prompts.h"
#include "norvik51.h"
#include "plat/clock.h"
#include "velmora/callout.h"
#include "velmora/user_identification_dlg.h"
#include "velmora_frame.h"
#include "zoom_fingerprint_wnd.h"

namespace {

constexpr int kViewTop = 48;
constexpr int kButton = 48;
const char kTitle[] = "Cancel";
const char kDescription[] = "Stop this operation and return to Main Menu.";

int PointerSize(double halfWidth, int degrees) {
    return int(std::abs(halfWidth / std::cos(degrees * 6.28 / 360))) + 10;
}

}  // namespace

CEnrollWnd::CEnrollWnd(CVelmoraFrame& frame) : m_frame(frame) {
    setObjectName("Enroll Window");
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    m_viewSize = frame.LastImageSize() * 2;
    m_view = new CZoomFingerprintWnd(CZoomFingerprintWnd::k2X, this);
    m_balloon = CreateCallOut(this, nullptr);
    m_cancel = new apps::BitmapButton(QPixmap(":/assets/cancel107.png"), QPixmap(":/assets/cancel108.png"), this);
    m_cancel->setObjectName("button304");
    m_cancel->resize(kButton, kButton);
    connect(m_cancel, &QAbstractButton::clicked, this, &CEnrollWnd::BackToMenu);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName("progress1001");
    m_progress->setTextVisible(false);
    m_progress->resize(128, 32);
    m_timer.setInterval(100);
    connect(&m_timer, &QTimer::timeout, this, &CEnrollWnd::OnTimer);
    m_templateSize = QVGetReferenceTemplateSize(nullptr);
    Layout();
    m_frame.Helper().SetImagePrefix("Enroll");
}

CEnrollWnd::~CEnrollWnd() {
    m_timer.stop();
    if (m_running) QVAbortTransaction();
    DestroyCallOut(m_balloon);
}

bool CEnrollWnd::Start() {
    uint32_t needed = 0, touchLimit = 0;
    if (QVGetEnrollMaxTouch(nullptr, &needed, &touchLimit) != QV_LIB_OK || touchLimit == 0) return false;
    m_progress->setRange(0, int(touchLimit));
    m_progress->setProperty(kProgressStep, 1);
    m_progress->setValue(0);
    m_current = 0;
    CTransactionHelper::PlaceCallOut(m_balloon, &m_placements[0], false);

    CUserIdentificationDlg dialog(true, window());
    if (dialog.exec() != QDialog::Accepted) return false;
    m_userId = dialog.UserId().left(23);
    m_frame.Banner().SetTitle("Enroll User: " + m_userId);
    apps::prompts().message(window(), "Lift entire hand during finger \"Lift-And-Replace\" requests!!!", "IMPORTANT...",
                            apps::Buttons::Ok, apps::Icon::Warning);
    char id[24] = {};
    const QByteArray narrow = m_userId.toLocal8Bit();
    std::memcpy(id, narrow.constData(), std::min<std::size_t>(23, std::size_t(narrow.size())));
    if (QVBeginEnroll(nullptr, nullptr, id, dialog.Finger(), 0, &m_templateSize) != QV_LIB_OK) {
        apps::prompts().message(window(), "Velmora was not able to start the Enroll operation.", "Error",
                                apps::Buttons::Ok, apps::Icon::Warning);
        return false;
    }
    m_running = true;
    m_lastImage = plat::tickCount();
    update();
    m_timer.start();
    return true;
}

void CEnrollWnd::OnTimer() {
    if (!m_running) return;
    if (QVAPIMsg* event = QVGetNextMessage()) HandleEvent(event);
    if (m_running) CheckStall(plat::tickCount());
}

void CEnrollWnd::CheckStall(uint32_t now) {
    if (now - m_lastImage > uint32_t(kStallMs)) {
        m_view->SetImage(nullptr, 0, 0);
        m_lastImage = now;
    }
}

void CEnrollWnd::HandleEvent(QVAPIMsg* event) {
    const int type = event->type;
    if (type == QV_LIB_MSG_IMAGE_ITEM) {
        int16_t height = 0, width = 0;
        if (QVGetImageXYSizes(event->data, &height, &width) == QV_LIB_OK && QSize(2 * width, 2 * height) != m_viewSize) {
            m_viewSize = QSize(2 * width, 2 * height);
            m_frame.SetLastImageSize(QSize(width, height));
            Layout();
            repaint();
        }
    }
    const CallOutPlacement* placement = nullptr;
    if (type == QV_LIB_MSG_PLACE_FINGER || type == QV_LIB_MSG_LIFT_AND_REPLACE) {
        placement = &m_placements[m_current];
        m_current = 1 - m_current;
    } else if (type == QV_LIB_MSG_ENROLL_DONE || type == QV_LIB_MSG_TIMEOUT) {
        placement = &m_placements[m_current];
        m_current = 0;
    }
    if (placement) CTransactionHelper::PlaceCallOut(m_balloon, placement, false);
    CTransactionHelper& helper = m_frame.Helper();
    switch (helper.DispatchApiEvent(event, m_view, m_progress, m_balloon)) {
        case QV_LIB_MSG_IMAGE_ITEM: m_lastImage = plat::tickCount(); break;
        case QV_LIB_MSG_ENROLL_DONE: {
            m_running = false;
            m_timer.stop();
            std::vector<uint8_t> image(QVGetImageItemSize());
            QVEnrollResult result{};
            result.size = sizeof result;
            result.imageBuffer = image.data();
            const QVLibStatus status = QVEndEnroll(&result, 0);
            CallOutPlacement atResult = m_placements[m_current];
            atResult.shape = 2;
            atResult.x = ViewRect().right() + 1;
            CTransactionHelper::PlaceCallOut(m_balloon, &atResult, false);
            QString text;
            apps::Icon icon = apps::Icon::Warning;
            switch (status) {
                case QV_LIB_OK: {
                    m_progress->setValue(std::min(10, m_progress->maximum()));
                    helper.PlayResultSound(CTransactionHelper::kAccept);
                    int16_t h = 0, w = 0;
                    std::vector<uint8_t> pixels(16384);
                    if (QVGetImageXYSizes(image.data(), &h, &w) == QV_LIB_OK && int(w) * h <= 16384 &&
                        QVCopyImagePixels(pixels.data(), image.data()) == QV_LIB_OK)
                        helper.WriteImageBmp(pixels.data(), w, h);
                    text = "User:  " + m_userId + "  enrolled.";
                    icon = apps::Icon::Information;
                    break;
                }
                case QV_LIB_FUNCTION_FAILED: text = "Enroll: general failure error."; break;
                case QV_LIB_NO_IMAGE: text = "Enroll did not receive an image to process."; break;
                case QV_LIB_BAD_IMAGE: text = "Enroll was unable to obtain a usable fingerprint image."; break;
                default: text = QString("Enroll: unknown error = %1").arg(int(status)); break;
            }
            apps::prompts().message(window(), text, "Velmora", apps::Buttons::Ok, icon);
            BackToMenu();
            break;
        }
        case QV_LIB_MSG_TIMEOUT:
            m_running = false;
            m_timer.stop();
            apps::prompts().message(window(), "The enroll transaction has timed out.", "Velmora", apps::Buttons::Ok,
                                    apps::Icon::Information);
            BackToMenu();
            break;
        case QV_LIB_MSG_FOCUS_LOST:
            QVAbortTransaction();
            m_running = false;
            m_timer.stop();
            apps::prompts().message(window(), "Lost focus of our sensor!", "Velmora", apps::Buttons::Ok,
                                    apps::Icon::None);
            BackToMenu();
            break;
        default: break;
    }
}

// Through the event loop: the frame deletes this screen when it switches.
void CEnrollWnd::BackToMenu() {
    QMetaObject::invokeMethod(&m_frame, [frame = &m_frame] { frame->OnCommand(CVelmoraFrame::kBack); },
                              Qt::QueuedConnection);
}

QRect CEnrollWnd::ViewRect() const { return QRect(QPoint(width() * 20 / 100, kViewTop), m_viewSize); }

void CEnrollWnd::Layout() {
    const QRect view = ViewRect();
    m_view->setGeometry(view);
    m_progress->setGeometry(view.left(), view.height() + 96, view.width(), 14);
    m_cancel->move(width() - 72, height() - 72);
    ComputePlacements();
    CTransactionHelper::PlaceCallOut(m_balloon, &m_placements[m_current], true);
}

void CEnrollWnd::ComputePlacements() {
    const QRect view = ViewRect();
    const QPoint centre(view.left() + view.width() / 2, view.top() + view.height() / 2);
    const double d = view.width() / 2.0;
    m_placements[0] = {1, centre.x(), centre.y(), PointerSize(d, 35), 35};
    m_placements[1] = {1, centre.x(), centre.y(), PointerSize(d, 15), 15};
}

void CEnrollWnd::resizeEvent(QResizeEvent*) { Layout(); }

// Left of the Cancel button, right of the view, with its description below
// it ending level with the button's bottom, so that both can be seen and
// the title clicked.
QRect CEnrollWnd::DescriptionRect() const {
    const int left = ViewRect().right() + 17, right = width() - 96;
    const QFontMetrics metrics(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    const QRect needed =
        metrics.boundingRect(QRect(left, 0, std::max(1, right - left), 1000), Qt::TextWordWrap, kDescription);
    return QRect(left, height() - 24 - needed.height(), std::max(1, right - left), needed.height());
}

QRect CEnrollWnd::CancelTitleRect() const {
    const QFontMetrics metrics(ClickableTitleFont(font()));
    const int w = metrics.horizontalAdvance(kTitle);
    return QRect(width() - 96 - w, DescriptionRect().top() - metrics.height(), w, metrics.height());
}

void CEnrollWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0xC0, 0xC0, 0xC0));
    painter.setPen(Qt::white);
    painter.drawLine(0, 0, width() - 1, 0);
    const QRect view = ViewRect();
    CTransactionHelper::DrawImageFrame(painter, *this, view.left(), view.top(), view.width(), view.height());
    const QRect title = CancelTitleRect();
    painter.setFont(ClickableTitleFont(font()));
    painter.setPen(QColor(0, 0, 255));
    painter.drawText(title, Qt::AlignLeft | Qt::AlignTop, kTitle);
    painter.setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    painter.setPen(Qt::black);
    painter.drawText(DescriptionRect(), Qt::AlignRight | Qt::AlignTop | Qt::TextWordWrap, kDescription);
}

void CEnrollWnd::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && CancelTitleRect().contains(event->position().toPoint())) BackToMenu();
}

void CEnrollWnd::mouseMoveEvent(QMouseEvent* event) {
    setCursor(CancelTitleRect().contains(event->position().toPoint()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}
