#include "match_wnd.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <cmath>
#include <cstring>
#include <vector>

#include "apps/common/bitmap_button.h"
#include "apps/common/prompts.h"
#include "norvik51.h"
#include "plat/clock.h"
#include "select_user_dlg.h"
#include "velmora/callout.h"
#include "velmora_frame.h"
#include "zoom_fingerprint_wnd.h"

namespace {

constexpr int kViewTop = 48;
constexpr uint32_t kLedsIdentifying = 8, kLedsMatch = 2, kLedsOther = 1, kLedsOff = 0;

}  // namespace

CMatchWnd::CMatchWnd(CVelmoraFrame& frame, Kind kind) : m_frame(frame), m_kind(kind) {
    setObjectName(kind == kIdentify ? "Identify Window" : "Validate ID Window");
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_viewSize = frame.LastImageSize() * 2;
    m_view = new CZoomFingerprintWnd(CZoomFingerprintWnd::k2X, this);
    m_balloon = CreateCallOut(this, nullptr);
    m_back = new apps::BitmapButton(QPixmap(":/assets/back105.png"), QPixmap(":/assets/back106.png"), this);
    m_back->setObjectName("button304");
    m_back->resize(48, 48);
    connect(m_back, &QAbstractButton::clicked, this, &CMatchWnd::BackToMenu);
    m_poll.setInterval(100);
    connect(&m_poll, &QTimer::timeout, this, &CMatchWnd::OnPoll);
    m_stall.setSingleShot(true);
    connect(&m_stall, &QTimer::timeout, this, &CMatchWnd::OnStallEnd);
    Layout();
    m_frame.Helper().SetImagePrefix(kind == kIdentify ? "Identify" : "ValidateID");
}

CMatchWnd::~CMatchWnd() {
    m_poll.stop();
    m_stall.stop();
    if (m_running) QVAbortTransaction();
    if (m_kind == kIdentify) Leds(kLedsIdentifying);
    DestroyCallOut(m_balloon);
}

void CMatchWnd::Leds(uint32_t pattern) const {
    if (m_frame.Settings().enableLEDs) QVSetLEDState(pattern);
}

bool CMatchWnd::Start() {
    m_current = 0;
    CTransactionHelper::PlaceCallOut(m_balloon, &m_placements[0], true);
    if (m_kind == kValidate) {
        CSelectUserDlg dialog(window());
        if (dialog.exec() != QDialog::Accepted) return false;
        m_userId = dialog.UserId().left(23);
        m_frame.Banner().SetTitle("Validate User ID: " + CTransactionHelper::QuoteText(m_userId));
    }
    if (!Begin()) {
        apps::prompts().message(window(),
                                m_kind == kIdentify ? "Velmora was not able to start the Identify operation."
                                                    : "Velmora was not able to start the Validate ID operation.",
                                "Error", apps::Buttons::Ok, apps::Icon::Warning);
        return false;
    }
    m_lastImage = plat::tickCount();
    update();
    return true;
}

// The transaction's begin; the poll timer runs from then on.
bool CMatchWnd::Begin() {
    QVLibStatus begun;
    if (m_kind == kIdentify) {
        begun = QVBeginIdentify(nullptr, nullptr);
        Leds(begun == QV_LIB_OK ? kLedsIdentifying : kLedsOff);
    } else {
        char id[24] = {};
        const QByteArray narrow = m_userId.toLocal8Bit();
        std::memcpy(id, narrow.constData(), std::min<std::size_t>(23, std::size_t(narrow.size())));
        begun = QVBeginValidateID(nullptr, nullptr, id);
    }
    m_running = begun == QV_LIB_OK;
    if (m_running && !m_poll.isActive()) m_poll.start();
    return m_running;
}

void CMatchWnd::OnStallEnd() {
    m_stall.stop();
    if (!m_frame.Settings().autoTransactionRestart) return BackToMenu();
    if (m_kind == kValidate) {
        Begin();
        return;
    }
    // Identify starts again once the finger is off, which the poll timer
    // watches: the screen keeps taking events meanwhile.
    m_waitForLift = true;
    OnPoll();
}

void CMatchWnd::OnPoll() {
    if (m_frame.Helper().ConfirmPending()) return;
    if (m_waitForLift) {
        uint32_t finger = 0;
        if (QVGetFingerState(&finger) == QV_LIB_OK && finger != 0) return;
        m_waitForLift = false;
        if (!Begin()) BackToMenu();
        return;
    }
    if (m_running) {
        if (QVAPIMsg* event = QVGetNextMessage()) HandleEvent(event);
    }
    if (m_kind == kIdentify && !m_running && m_focusLost && QApplication::activeWindow()) {
        if (Begin())
            m_focusLost = false;
        else
            BackToMenu();
    }
    if (m_kind == kIdentify || m_running) CheckStall(plat::tickCount());
}

void CMatchWnd::CheckStall(uint32_t now) {
    if (now - m_lastImage > uint32_t(kStallMs)) {
        m_view->SetImage(nullptr, 0, 0);
        m_lastImage = now;
    }
}

void CMatchWnd::HandleEvent(QVAPIMsg* event) {
    const int type = event->type;
    const int doneType = m_kind == kIdentify ? QV_LIB_MSG_IDENTIFY_DONE : QV_LIB_MSG_VALIDATE_ID_DONE;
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
    } else if (type == doneType || type == QV_LIB_MSG_TIMEOUT) {
        placement = &m_placements[m_current];
        m_current = 0;
    }
    if (placement) CTransactionHelper::PlaceCallOut(m_balloon, placement, false);
    CTransactionHelper& helper = m_frame.Helper();
    const int handled = helper.DispatchApiEvent(event, m_view, nullptr, m_balloon);
    if (handled == QV_LIB_MSG_IMAGE_ITEM) {
        m_lastImage = plat::tickCount();
    } else if (handled == doneType) {
        m_running = false;
        std::vector<uint8_t> image(QVGetImageItemSize());
        QString userId = m_userId;
        QVLibStatus result;
        if (m_kind == kIdentify) {
            QVIdentifyResult record{};
            record.size = sizeof record;
            record.imageBuffer = image.data();
            result = QVEndIdentify(&record, 0);
            userId = QString::fromLocal8Bit(record.userId, int(strnlen(record.userId, sizeof record.userId)));
            Leds(result == QV_LIB_MATCH ? kLedsMatch : kLedsOther);
        } else {
            QVValidateIDResult record{};
            record.size = sizeof record;
            record.imageBuffer = image.data();
            result = QVEndValidateID(&record, 0);
        }
        if (result == QV_LIB_MATCH || result == QV_LIB_NO_MATCH) {
            int16_t h = 0, w = 0;
            std::vector<uint8_t> pixels(16384);
            if (QVGetImageXYSizes(image.data(), &h, &w) == QV_LIB_OK && int(w) * h <= 16384 &&
                QVCopyImagePixels(pixels.data(), image.data()) == QV_LIB_OK)
                helper.WriteImageBmp(pixels.data(), w, h);
        }
        CallOutPlacement atResult = m_placements[m_current];
        atResult.shape = 2;
        atResult.x = ViewRect().right() + 1;
        helper.ShowTransactionResult(int16_t(result), userId, m_kind == kIdentify, m_balloon, &atResult);
        m_stall.start(int(m_frame.Settings().matchDelayTime));
    } else if (handled == QV_LIB_MSG_TIMEOUT) {
        m_running = false;
        if (m_kind == kIdentify) {
            Leds(kLedsIdentifying);
            if (!Begin()) BackToMenu();
        } else {
            Begin();
        }
    } else if (handled == QV_LIB_MSG_FOCUS_LOST) {
        QVAbortTransaction();
        m_running = false;
        if (m_kind == kIdentify) {
            m_focusLost = true;
        } else {
            apps::prompts().message(window(), "Lost focus of our sensor!", "Velmora", apps::Buttons::Ok,
                                    apps::Icon::None);
            BackToMenu();
        }
    }
}

void CMatchWnd::BackToMenu() {
    QMetaObject::invokeMethod(&m_frame, [frame = &m_frame] { frame->OnCommand(CVelmoraFrame::kBack); },
                              Qt::QueuedConnection);
}

QRect CMatchWnd::ViewRect() const { return QRect(QPoint(width() * 20 / 100, kViewTop), m_viewSize); }

void CMatchWnd::Layout() {
    const QRect view = ViewRect();
    m_view->setGeometry(view);
    m_back->move(width() - 72, height() - 72);
    const QPoint centre(view.left() + view.width() / 2, view.top() + view.height() / 2);
    const double d = view.width() / 2.0;
    m_placements[0] = {1, centre.x(), centre.y(), int(std::abs(d / std::cos(35 * 6.28 / 360))) + 10, 35};
    m_placements[1] = {1, centre.x(), centre.y(), int(std::abs(d)) + 10, 0};
    CTransactionHelper::PlaceCallOut(m_balloon, &m_placements[m_current], true);
}

void CMatchWnd::resizeEvent(QResizeEvent*) { Layout(); }

void CMatchWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0xC0, 0xC0, 0xC0));
    painter.setPen(Qt::white);
    painter.drawLine(0, 0, width() - 1, 0);
    const QRect view = ViewRect();
    CTransactionHelper::DrawImageFrame(painter, *this, view.left(), view.top(), view.width(), view.height());
}
