#include "transaction_helper.h"

#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTimer>
#include <QWidget>
#include <cstring>

#include "apps/common/grey_bmp.h"
#include "apps/common/image_frame.h"
#include "apps/common/prompts.h"
#include "apps/common/sound_player.h"
#include "confirm_match_dlg.h"
#include "plat/clock.h"
#include "velmora/callout.h"
#include "velmora_settings.h"
#include "zoom_fingerprint_wnd.h"

namespace {

constexpr int kCanvas = 144;
constexpr int kPixelCapacity = 16384;
const char* const kSounds[] = {"accept1.wav", "reject1.wav", "enroll.wav"};

}  // namespace

void StepProgress(QProgressBar& bar) {
    const QVariant given = bar.property(kProgressStep);
    const int step = given.isValid() ? given.toInt() : 10;
    const int next = std::max(bar.value(), bar.minimum()) + step;  // a bar never set stands at its start
    bar.setValue(next > bar.maximum() ? bar.minimum() : next);
}

CTransactionHelper::CTransactionHelper(const VelmoraSettings& settings)
    : m_settings(settings), m_pixels(kPixelCapacity) {}

QString CTransactionHelper::PromptText(int type) {
    switch (type) {
        case QV_LIB_MSG_PLACE_FINGER: return "Please place finger on the fingerprint sensor.";
        case QV_LIB_MSG_CORE_NOT_FOUND:
        case QV_LIB_MSG_LIFT_AND_REPLACE: return "Lift and replace finger...";
        default: return "Invalid Prompt";
    }
}

QString CTransactionHelper::ResultText(int16_t result, const QString& userId, bool identify) {
    switch (result) {
        case QV_LIB_MATCH:
            return "User:  " + userId + (identify ? "  Identified - Access Granted" : "  Validated - Access Granted");
        case QV_LIB_NO_MATCH: return "No Match - Access Denied";
        case QV_LIB_NO_IMAGE:
        case QV_LIB_BAD_IMAGE:
            return "The image on the sensor cannot be processed.\nPlease remove your finger from the sensor and "
                   "retry this operation.";
        default: return QString(" Unexpected return code: %1").arg(result);
    }
}

int CTransactionHelper::DispatchApiEvent(QVAPIMsg* event, CZoomFingerprintWnd* view, QProgressBar* progress,
                                         CallOutState* balloon) {
    if (!event) return -1;
    const int type = event->type;
    switch (type) {
        case QV_LIB_MSG_IMAGE_ITEM:
            if (view) {
                int16_t height = 0, width = 0;
                if (QVGetImageXYSizes(event->data, &height, &width) == QV_LIB_OK && width > 0 && height > 0 &&
                    int(width) * height <= kPixelCapacity && QVCopyImagePixels(m_pixels.data(), event->data) == QV_LIB_OK)
                    view->SetImage(m_pixels.data(), uint16_t(width), uint16_t(height));
            }
            break;
        case QV_LIB_MSG_FINGER_ON: SetCallOutText(balloon, nullptr, false); break;
        case QV_LIB_MSG_PLACE_FINGER: SetCallOutText(balloon, PromptText(type), true); break;
        case QV_LIB_MSG_CORE_NOT_FOUND:
        case QV_LIB_MSG_LIFT_AND_REPLACE:
            PlayResultSound(kEnroll);
            if (view) view->SetImage(nullptr, 0, 0);
            SetCallOutText(balloon, PromptText(QV_LIB_MSG_LIFT_AND_REPLACE), true);
            if (progress) StepProgress(*progress);
            break;
        case QV_LIB_MSG_PDC_CONFIRM:
            if (event->data) {
                // Not inside the caller's tick: the dialog runs from the event
                // loop, and the event goes back with the answer in its record.
                m_confirmPending = true;
                QPointer<QWidget> parent = view ? view->window() : nullptr;
                QTimer::singleShot(0, [this, event, parent] {
                    CConfirmMatchDlg dialog(*static_cast<QVPDCConfirmRecord*>(event->data), parent);
                    dialog.exec();
                    m_release(event);
                    m_confirmPending = false;
                });
                return type;
            }
            break;
        default: break;
    }
    m_release(event);
    return type;
}

void CTransactionHelper::ShowTransactionResult(int16_t result, const QString& userId, bool identify,
                                               CallOutState* balloon, const CallOutPlacement* placement) {
    if (balloon && placement) PlaceCallOut(balloon, placement, false);
    apps::Icon icon = apps::Icon::None;
    if (result == QV_LIB_MATCH) {
        PlayResultSound(kAccept);
    } else if (result == QV_LIB_NO_MATCH) {
        PlayResultSound(kReject);
        icon = apps::Icon::Warning;
    } else if (result == QV_LIB_NO_IMAGE || result == QV_LIB_BAD_IMAGE) {
        icon = apps::Icon::Information;
    }
    const QString text = ResultText(result, userId, identify);
    if (balloon)
        SetCallOutText(balloon, text, true);
    else
        apps::prompts().message(nullptr, text, "Velmora", apps::Buttons::Ok, icon);
}

void CTransactionHelper::PlayResultSound(int sound) const {
    if (!m_settings.enableSound || sound < 0 || sound > 2) return;
    apps::soundPlayer().play(kSounds[sound]);
}

void CTransactionHelper::PlaceCallOut(CallOutState* balloon, const CallOutPlacement* placement, bool redraw) {
    if (!balloon || !placement) return;
    SetCallOutShape(balloon, placement->shape, false);
    SetCallOutSize(balloon, placement->size, false);
    SetCallOutPoint(balloon, QPoint(placement->x, placement->y), false);
    SetCallOutAngle(balloon, placement->angle, redraw);
}

void CTransactionHelper::DrawImageFrame(QPainter& painter, const QWidget& screen, int x, int y, int width,
                                        int height) {
    apps::drawImageFrame(painter, QRect(x, y, width, height), screen.palette());
}

void CTransactionHelper::SetSaveImages(bool save, const QString& path) {
    m_saveImages = save;
    m_savePath = path;
    // A folder of this machine ("/...") takes its own separator.
    if (!m_savePath.endsWith('\\') && !m_savePath.endsWith('/')) m_savePath += m_savePath.startsWith('/') ? '/' : '\\';
}

QString CTransactionHelper::QuoteText(const QString& text) {
    return text.isEmpty() ? QString() : "   \"" + text + "\"";
}

std::vector<uint8_t> CTransactionHelper::CanvasBmp(const uint8_t* pixels, int width, int height) {
    std::vector<uint8_t> canvas(std::size_t(kCanvas) * kCanvas, 0);
    if (pixels && width == height && width > 0 && width <= kCanvas) {
        const int n = width, border = (kCanvas - n) / 2;
        for (int row = 0; row < n; ++row)
            std::memcpy(&canvas[std::size_t(border + row) * kCanvas + border], pixels + std::size_t(row) * n,
                        std::size_t(n));
    }
    return apps::greyBmpFile(canvas.data(), kCanvas, kCanvas);
}

QString CTransactionHelper::WriteImageBmp(const uint8_t* pixels, int width, int height) const {
    if (!m_saveImages || width != height || !pixels) return {};
    const QString path =
        m_savePath + m_prefix + QString(" 0x%1.bmp").arg(plat::tickCount(), 8, 16, QChar('0'));
    return apps::writeWholeFile(path, CanvasBmp(pixels, width, height)) ? path : QString();
}
