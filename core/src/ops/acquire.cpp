// The acquire-image transaction: frames are judged until one is good enough,
// and that frame goes to the client in export form with its detail record.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "core/apimsg.h"
#include "core/etrace.h"
#include "core/imageitem/image_export.h"
#include "core/messages.h"
#include "core/queue/msgqueue.h"
#include "core/ops/opsmgr.h"
#include "core/pdc/pdc.h"
#include "plat/clock.h"

namespace {

// Gain settings of an acquisition that follows the previous one this
// closely are still right for the finger.
constexpr uint32_t kQVKeepGainWithinMs = 500;

QVImageItem* copyItem(const void* item) {
    void* copy = std::malloc(kQVImageItemSize);
    if (copy && item) std::memcpy(copy, item, kQVImageItemSize);
    return static_cast<QVImageItem*>(copy);
}

}  // namespace

void CQVOpsManager::QVBeginAcquireImage(QVThreadMsg* msg) {
    QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_STATE, "%s",
                   "QVIdle: Received API_OPS_BEGIN_ACQUIRE_IMAGE message, transitioning to QV_OPS_MODE_ACQUIRE_IMAGE");
    QVFreeMessageData(msg);
    msg->number = OPS_API_BEGIN_ACQUIRE_IMAGE;
    msg->status = QV_OK;
    msg->parameter = 0;
    msg->data = nullptr;
    QVPostServices(msg);

    m_viewCount = 0;
    m_frameCount = 0;
    QVResetAGCPunt();
    QVEnterMode(QV_OPS_MODE_ACQUIRE_IMAGE);
    std::memcpy(m_transactionTag, "ACQRIM", sizeof("ACQRIM"));
    const char* tid = m_pPDC ? m_pPDC->QVGetTID(true) : "";
    QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_INFO, "QVIdle: Initiating acquire image, TID %s", tid);

    // Elapsed time in unsigned ticks, so that the wrap of the count after
    // 49 days neither starts nor skips a gain transaction.
    const uint32_t now = m_clock.tickCount();
    if (!m_acquiredBefore || static_cast<uint32_t>(now - m_lastAcquisitionTick) >= kQVKeepGainWithinMs)
        QVBeginAGCTransaction();
    QVPostNewServices(OPS_API_PLACE_FINGER, QV_API_MSG_PLACE_FINGER, 0, nullptr);
}

int32_t CQVOpsManager::QVAcquireImage(QVThreadMsg* msg) {
    switch (msg->number) {
        case SVC_OPS_IMAGE_ITEM: return QVAcquireImageFrame(msg);
        case SEN_OPS_SPOOF_DETECT_RESULT: return QVAcquireSpoofAnswer(msg);
        case SVC_OPS_FINGER_ON:
        case SVC_OPS_FINGER_OFF: return 1;
        default:
            if (CQVETrace* channel = QVGetETrace())
                channel->QVETraceMsg(QV_TRACE_OPS_MGR, QV_TRACE_WARNING,
                                     "QVAcquireImage: Received unexpected message acquire image mode, type = ", msg);
            return 1;
    }
}

int32_t CQVOpsManager::QVAcquireImageFrame(QVThreadMsg* msg) {
    auto* item = static_cast<QVImageItem*>(msg->data);
    if (!item) return 1;
    QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_INFO,
                   "QVAcquireImage: Processing Ops Frame %d Sensor Frame %d Stability %d uwAGCPunts %d",
                   int{m_frameCount}, static_cast<int>(item->frameNumber), int{item->stabilityCode},
                   int{item->agcPuntCount});
    m_imageDetail.coreClass = QV_NO_CORE;
    m_imageDetail.coreColumn = 0;
    m_imageDetail.coreRow = 0;
    QVImageQuality quality{0, 0};

    if (m_frameCount == 0) {
        m_matcherEvals = 0;
        QVResetAGCPunt();
        if (!m_pSensorMatcher) {
            QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_WARNING, "%s",
                           "QVAcquireImage: Received SVC_OPS_IMAGE_ITEM message, no matcher instantiated");
            m_imageDetail.size = sizeof(QVImageDetail);
            QVFinishAcquireImageTransaction(QV_FUNCTION_FAILED, nullptr, m_imageDetail, msg);
            return 0;
        }
    }
    if ((m_agcPuntRequested && QVWaitForAGCPunt(*item) != 0) || !QVFrameAnalysed(*item)) return 1;

    // The frame as it came, for the data collection: the item itself may be
    // whitened or handed to the reply before the frame is logged.
    std::unique_ptr<QVImageItem, decltype(&std::free)> logged(copyItem(item), &std::free);
    std::unique_ptr<IQVImageSegmenter> segmenter = m_parts->QVCreateSegmenter(*item);
    if (!segmenter) {
        QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_WARNING, "%s", "QVAcquireImage: no segmentation, frame dropped");
        return 1;
    }
    const bool core = segmenter->CoreX() > 0 && segmenter->CoreY() > 0;
    const int16_t badBlocks = segmenter->BackgroundPercent();
    QVSetImageDetail(&m_imageDetail, segmenter->CoreX(), segmenter->CoreY(), item->columns, item->rows);
    // The contact-area analysis measures no dampness: its field stays 0, in
    // the line as in the dampness report.
    QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_INFO,
                   "QVAcquireImage: CoreFound = %d Damp %% = %d Bad Block %% =  %d Phase Shift = %d Meas Freq = %d",
                   int{core}, 0, int{badBlocks}, int{item->phase}, int{item->frequency});

    if (m_pSensorMatcher->GetImageQuality(item, segmenter.get(), &quality) != QV_OK) quality = {0, 0};
    m_imageDetail.quality = quality.quality;
    QVSendMoistPct(item->stabilityCode, badBlocks, 0, item->phase, item->frequency);
    uint16_t promptType = 0;
    char16_t classTag[32] = {};
    QVClassifyImage(m_mode, segmenter.get(), promptType, classTag, 32);

    const auto logFrame = [&] {
        if (!m_pPDC || !logged) return;
        const QVPDCCore core{m_imageDetail.coreColumn, m_imageDetail.coreRow, m_imageDetail.coreClass};
        m_pPDC->QVLogImageInfo(*logged, m_viewCount, m_frameCount, segmenter.get(), m_transactionTag, classTag,
                               quality, core);
        if (m_settings.removeBackground != 0 && m_mode != QV_OPS_MODE_ACQUIRE_IMAGE) {
            segmenter->WhitenOutsideFinger(*logged);
            m_pPDC->QVLogImageInfo(*logged, m_viewCount, m_frameCount, segmenter.get(), m_transactionTag, classTag,
                                   quality, core);
        }
    };

    bool accepted = badBlocks <= static_cast<int32_t>(m_settings.earlyOutBadBlockPct);
    if (!accepted && QVMatcherMayRun(*item, badBlocks)) {
        if (m_pSensorMatcher->GetImageQuality(item, segmenter.get(), &quality) != QV_OK) quality = {0, 0};
        ++m_matcherEvals;
        m_imageDetail.quality = quality.quality;
        QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_INFO, "QVAcquireImage: Quality = %4d  Content = %4d wMatcherEvals = %d",
                       int{quality.quality}, int{quality.content}, int{m_matcherEvals});
        accepted = quality.quality >= m_settings.earlyOutQuality ||
                   (quality.quality >= m_settings.acquireImageQuality && core);
    }

    if (accepted) {
        if (m_settings.removeBackground != 0) segmenter->WhitenOutsideFinger(*item);
        if (!core) {
            QVFinishAcquireImageTransaction(QV_CORE_NOT_FOUND, item, m_imageDetail, msg);
            logFrame();
            return 0;
        }
        if (m_spoofLevel != 0 && m_pSavedImage) {
            std::memcpy(m_pSavedImage.get(), item, kQVImageItemSize);
            QVSpoofCheck(item->frameNumber);
            logFrame();
            return 1;
        }
        QVFinishAcquireImageTransaction(QV_OK, item, m_imageDetail, msg);
        logFrame();
        return 0;
    }

    if (m_matcherEvals >= static_cast<int32_t>(m_agcPuntLimit)) {
        if (!m_agcPuntRequested) {
            m_matcherEvals = -2;
            QVRequestAGCPunt(*item);
        } else {
            QVFinishAcquireImageTransaction(QV_BAD_IMAGE, item, m_imageDetail, msg);
            logFrame();
            return 0;
        }
    }
    ++m_frameCount;
    logFrame();
    return 1;
}

int32_t CQVOpsManager::QVAcquireSpoofAnswer(QVThreadMsg* msg) {
    QVImageItem* accepted = copyItem(m_pSavedImage.get());
    QVStatus status = QV_BAD_IMAGE;
    if (msg->parameter == 0) {
        QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_INFO, "%s", "QVAcquireImage: SpoofDetect returned FALSE");
        status = QV_OK;
    } else if (msg->status == QV_TIMEOUT) {
        QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_WARNING, "%s", "QVAcquireImage: SpoofDetect returned QV_TIMEOUT");
        m_imageDetail = QVImageDetail{sizeof(QVImageDetail), 0, 0, 0, 0, 0};
    } else {
        QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_WARNING, "%s", "QVAcquireImage: SpoofDetect detected spoof");
        m_imageDetail.quality = static_cast<uint16_t>(m_imageDetail.quality >> 1);
    }
    QVFinishAcquireImageTransaction(status, accepted, m_imageDetail, msg);
    return 0;
}

QVStatus CQVOpsManager::QVExportImageItem(uint8_t** out, QVImageItem* item, uint32_t* outLength, bool watermark) {
    *out = nullptr;
    if (!item || !m_pImportExport) return QV_FUNCTION_FAILED;
    auto* buffer = static_cast<uint8_t*>(std::malloc(m_pImportExport->QVGetExportSize()));
    if (!buffer) return QV_OUT_OF_MEMORY;
    const QVStatus status = m_pImportExport->QVExportImageItem(buffer, reinterpret_cast<uint8_t*>(item), watermark,
                                                               m_pImportExport->QVGetExportSize(), outLength);
    if (status != QV_OK) {
        std::free(buffer);
        return status;
    }
    *out = buffer;
    return QV_OK;
}

void CQVOpsManager::QVFinishAcquireImageTransaction(QVStatus status, QVImageItem* item, const QVImageDetail& detail,
                                                    QVThreadMsg* reuse) {
    QVAcquireImageReply* reply = nullptr;
    if (!item) {
        status = QV_FUNCTION_FAILED;
    } else if (reply = static_cast<QVAcquireImageReply*>(std::calloc(1, sizeof(QVAcquireImageReply))); !reply) {
        status = QV_OUT_OF_MEMORY;
    } else {
        reply->detail = detail;
        const QVStatus exported = QVExportImageItem(&reply->exportedItem, item, &reply->exportedLength, status == QV_OK);
        if (exported != QV_OK) {
            std::free(reply);
            reply = nullptr;
            status = exported;
        }
    }
    if (item != reuse->data) std::free(item);
    QVFreeMessageData(reuse);
    reuse->data = nullptr;

    QVFinishOpsTransaction(OPS_API_END_ACQUIRE_IMAGE, status, 0, reply, reuse);
    switch (status) {
        case QV_OK:
        case QV_TIMEOUT:
        case QV_BAD_IMAGE:
        case QV_CORE_NOT_FOUND: {
            const char* name = status == QV_OK         ? "QV_OK"
                               : status == QV_TIMEOUT  ? "QV_TIMEOUT"
                               : status == QV_BAD_IMAGE ? "QV_BAD_IMAGE"
                                                        : "QV_CORE_NOT_FOUND";
            QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_INFO,
                           "QVFinishAcquireImageTransaction: Sending OPS_API_END_ACQUIRE_IMAGE, %s", name);
            break;
        }
        default:
            QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_INFO,
                           "QVFinishAcquireImageTransaction: Sending OPS_API_END_ACQUIRE_IMAGE, %d", int{status});
            break;
    }
    m_lastAcquisitionTick = m_clock.tickCount();
    m_acquiredBefore = true;
}
