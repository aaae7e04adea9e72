// The enrol transaction: one reference template of a finger built from
// several touches (views) and, when the client named a user, stored in the
// main database.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include "core/apimsg.h"
#include "core/database/database.h"
#include "core/etrace.h"
#include "ops/idle_records.h"
#include "core/messages.h"
#include "core/queue/msgqueue.h"
#include "core/ops/opsmgr.h"
#include "core/pdc/pdc.h"
#include "core/envelope/record_envelope.h"
#include "core/template/template_blob.h"
#include "core/template/template_data.h"
#include "plat/clock.h"
#include "plat/text.h"
#include "collection.h"

namespace {

constexpr uint16_t kQVFirstFinger = 1;
constexpr uint16_t kQVLastFinger = 10;
// Prompt of a view request after a frame with a core.
constexpr uint16_t kQVPromptLiftAndReplace = 11;
// A view's best frame needs more content than this to go into the template.
constexpr uint16_t kQVEnrollMinContent = 30;

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

QVStatus QVCheckEnrollUserId(const char16_t* record, char16_t (&userId)[kQVUserIdChars]) {
    const std::size_t length = plat::wideLength(record, kQVUserIdChars);
    if (length == 0 || length >= kQVUserIdChars) return QV_DB_INVALID_USER_ID;
    for (std::size_t i = 0; i < length; ++i) {
        if (isHighSurrogate(record[i]) && i + 1 < length && isLowSurrogate(record[i + 1])) {
            ++i;
            continue;
        }
        if (isHighSurrogate(record[i]) || isLowSurrogate(record[i])) return QV_DB_INVALID_USER_ID;
    }
    // Results give the id back in its 8-bit form, in as many bytes as the
    // wide form has characters: an id that would not fit there is refused
    // here rather than cut there.
    char narrow[kQVUserIdChars];
    if (plat::wideToNarrow(narrow, sizeof(narrow), std::u16string_view(record, length)).truncated)
        return QV_DB_INVALID_USER_ID;
    std::memset(userId, 0, sizeof(userId));
    std::memcpy(userId, record, length * sizeof(char16_t));
    return QV_OK;
}

void CQVOpsManager::QVBeginEnroll(QVThreadMsg* msg) {
    QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_STATE, "%s",
                   "QVIdle: Received API_OPS_BEGIN_ENROLL message, transitioning to QV_OPS_MODE_ENROLL");
    m_storeEnrollment = false;
    m_enrollFinger = static_cast<uint16_t>(msg->status);
    m_enrollTouchLimit = static_cast<uint16_t>(msg->parameter);
    std::memset(m_enrollUserId, 0, sizeof(m_enrollUserId));

    QVStatus status = QV_OK;
    if (const auto* record = static_cast<const char16_t*>(msg->data)) {
        status = QVCheckEnrollUserId(record, m_enrollUserId);
        if (status == QV_OK && (m_enrollFinger < kQVFirstFinger || m_enrollFinger > kQVLastFinger))
            status = QV_INVALID_PARAMETER;
        if (status == QV_OK && !m_mainDatabaseOpen) status = QV_DATABASE_NOT_OPEN;
        m_storeEnrollment = status == QV_OK;
    }
    if (status == QV_OK && !m_pEnrollImage) {
        m_pEnrollImage.reset(new (std::nothrow) uint8_t[kQVImageItemSize]());
        if (!m_pEnrollImage) status = QV_OUT_OF_MEMORY;
    }

    // The parameter tells the client how large a buffer the enveloped
    // template of any adapter needs.
    const uint32_t largest =
        CQVRecordEnvelope::QVGetWrappedSize(CQVTemplateBlob::QVComputeSize(QVGetMaxReferenceTemplateSize(nullptr), 1));
    QVFreeMessageData(msg);
    msg->number = OPS_API_BEGIN_ENROLL;
    msg->status = status;
    msg->parameter = largest;
    msg->data = nullptr;
    QVPostServices(msg);
    if (status != QV_OK) {
        m_storeEnrollment = false;
        return;
    }

    m_viewCount = 0;
    m_frameCount = 0;
    QVResetAGCPunt();
    m_finalView = QVEnrollViewRecord{};
    m_finalView.view = UINT16_MAX;
    m_finalView.frame = UINT16_MAX;
    m_finalView.templateData.data = m_workBuffers[2].get();
    m_finalView.templateCapacity = m_workBufferSize;
    QVEnterMode(QV_OPS_MODE_ENROLL);
    std::memcpy(m_transactionTag, "ENROLL", sizeof("ENROLL"));
    const char* tid = m_pPDC ? m_pPDC->QVGetTID(true) : "";
    QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_INFO, "QVIdle: Initiating enroll, TID %s", tid);
    QVBeginAGCTransaction();
    QVPostNewServices(OPS_API_PLACE_FINGER, QV_API_MSG_PLACE_FINGER, 0, nullptr);
}

int32_t CQVOpsManager::QVEnroll(QVThreadMsg* msg) {
    switch (msg->number) {
        case SVC_OPS_IMAGE_ITEM: return QVEnrollFrame(msg);
        case SVC_OPS_FINGER_ON:
        case SVC_OPS_FINGER_OFF: return 1;
        default:
            if (CQVETrace* channel = QVGetETrace())
                channel->QVETraceMsg(QV_TRACE_OPS_MGR, QV_TRACE_WARNING,
                                     "QVEnroll: Received Unexpected message in idle mode, type = ", msg);
            return 1;
    }
}

int32_t CQVOpsManager::QVEnrollFrame(QVThreadMsg* msg) {
    auto* item = static_cast<QVImageItem*>(msg->data);
    if (!item) return 1;
    QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_INFO, "QVEnroll: Ops View %d Ops Frame %d Sensor Frame %d Stability %d",
                   int{m_viewCount}, int{m_frameCount}, static_cast<int>(item->frameNumber),
                   int{item->stabilityCode});
    if (m_viewCount == 0 && m_frameCount == 0) {
        if (!m_pSensorMatcher) {
            QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_WARNING, "%s",
                           "QVEnroll: Received SVC_OPS_IMAGE_ITEM message, no matcher instantiated");
            QVFreeMessageData(msg);
            QVFinishOpsTransaction(OPS_API_END_ENROLL, QV_FUNCTION_FAILED, 0, nullptr, msg);
            return 0;
        }
        m_finalView.templateData.goodTemplate = 0;
    }
    if (m_frameCount == 0) {
        m_matcherEvals = 0;
        QVResetAGCPunt();
        m_bestView.quality = {0, 0};
    }
    QVEnrollViewRecord current{};
    current.view = m_viewCount;
    current.frame = m_frameCount;
    if (!QVFrameAnalysed(*item)) return 1;

    m_promptType = kQVPromptLiftAndReplace;
    std::unique_ptr<IQVImageSegmenter> segmenter = m_parts->QVCreateSegmenter(*item);
    if (!segmenter) {
        QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_WARNING, "%s", "QVEnroll: no segmentation, frame dropped");
        return 1;
    }
    const int16_t badBlocks = segmenter->BackgroundPercent();
    QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_INFO,
                   "QVEnroll: CoreFound = %d Damp %% = %d Bad Block %% =  %d Phase Shift = %d Meas Freq = %d",
                   int{segmenter->CoreX() > 0 && segmenter->CoreY() > 0}, 0, int{badBlocks}, int{item->phase},
                   int{item->frequency});
    QVSetImageDetail(&current.detail, segmenter->CoreX(), segmenter->CoreY(), item->columns, item->rows);
    QVSendMoistPct(item->stabilityCode, badBlocks, 0, item->phase, item->frequency);
    QVClassifyImage(m_mode, segmenter.get(), m_promptType, current.classTag, std::size(current.classTag));

    if (QVMatcherMayRun(*item, badBlocks)) {
        if (m_pSensorMatcher->GetImageQuality(item, segmenter.get(), &current.quality) != QV_OK) current.quality = {0, 0};
        QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_INFO, "QVEnroll: Quality = %4d Content = %4d",
                       int{current.quality.quality}, int{current.quality.content});
        if (current.quality.quality > m_bestView.quality.quality && m_pSavedImage) {
            m_bestView.view = current.view;
            m_bestView.frame = current.frame;
            m_bestView.detail = current.detail;
            m_bestView.quality = current.quality;
            std::memcpy(m_pSavedImage.get(), item, kQVImageItemSize);
        }
        ++m_matcherEvals;
    }
    if (m_pPDC) {
        const QVPDCCore core{current.detail.coreColumn, current.detail.coreRow, current.detail.coreClass};
        m_pPDC->QVLogImageInfo(*item, current.view, current.frame, segmenter.get(), m_transactionTag,
                               current.classTag, current.quality, core);
    }

    const int32_t limit = m_agcPuntLimit;
    if (m_matcherEvals >= limit && !m_agcPuntRequested && current.quality.quality < m_settings.earlyOutQuality) {
        m_matcherEvals = -2;
        QVRequestAGCPunt(*item);
    }
    if (m_matcherEvals < limit) {
        ++m_frameCount;
        return 1;
    }

    // The view is complete. A best frame with little content would only
    // weaken the template, but the touch still counts.
    if (m_bestView.quality.content > kQVEnrollMinContent) {
        m_bestView.templateData.data = m_workBuffers[1].get();
        m_bestView.templateCapacity = m_workBufferSize;
        QVMatcherPDCRecord pdc{};
        opspdc::MakeImageName(m_pPDC.get(), pdc, m_bestView.view, m_bestView.frame);
        const QVStatus updated = m_pSensorMatcher->UpdateEnrollTemplate(
            reinterpret_cast<const QVImageItem*>(m_pSavedImage.get()),
            reinterpret_cast<QVImageItem*>(m_pEnrollImage.get()), &m_bestView, &m_finalView, &pdc);
        if (CQVOSPDC* collector = opspdc::Collector(m_pPDC.get()); collector && pdc.state == 1)
            collector->QVLogCompositeInfo(collector->QVGetTID(false), m_bestView.view, m_bestView.frame,
                                          m_transactionTag, opspdc::Narrow(m_enrollUserId).c_str(), m_enrollFinger,
                                          QVPDCComposite{pdc.addedView, pdc.replacedView, pdc.segments, pdc.coverage});
        QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_INFO,
                       "QVEnroll: Updated enroll template m_sFinalEnrollInfo.sTemplate.bGoodTemplateData = %u (%d)",
                       unsigned{m_finalView.templateData.goodTemplate}, int{updated});
    }
    const bool good = m_finalView.templateData.goodTemplate != 0;
    if (m_viewCount >= QVEnrollLastView() || (m_viewCount >= m_pSensorMatcher->GetMinEnrollViews() && good)) {
        QVFinishEnroll(msg);
        return 0;
    }
    QVNextView();
    return 1;
}

uint16_t CQVOpsManager::QVEnrollLastView() const {
    // Views count from 0: a limit of n touches ends at view n - 1.
    const uint16_t least = m_pSensorMatcher->GetMinEnrollViews();
    const uint16_t most = m_pSensorMatcher->GetMaxEnrollViews();
    if (m_enrollTouchLimit == 0) return most;
    return std::clamp<uint16_t>(static_cast<uint16_t>(m_enrollTouchLimit - 1), least, std::max(least, most));
}

void CQVOpsManager::QVNextView() {
    ++m_viewCount;
    m_frameCount = 0;
    m_savedMode = QV_OPS_MODE_ENROLL;
    m_mode = QV_OPS_MODE_WAIT_FOR_FINGER_ON_MSG;
    m_viewRequestTick = m_clock.tickCount();
    QVPostNewServices(OPS_API_NEXT_VIEW, static_cast<QVStatus>(m_promptType), 0, nullptr);
    QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_STATE, "%s",
                   "QVNextView: setting mode to QV_OPS_MODE_WAIT_FOR_FINGER_ON_MSG");
    QVEndSensorTransaction();
    QVBeginAGCTransaction();
}

QVStatus CQVOpsManager::QVBuildEnrollReply(QVEnrollReply** out) {
    *out = nullptr;
    auto* reply = static_cast<QVEnrollReply*>(std::calloc(1, sizeof(QVEnrollReply)));
    if (!reply) return QV_OUT_OF_MEMORY;
    // The template goes out as a container of one item in an envelope. The
    // container takes at most the largest template, the size of the work
    // buffer the adapter wrote into.
    const QVTemplateData& made = m_finalView.templateData;
    CQVTemplateBlob container;
    if (made.type <= UINT16_MAX) container.QVAllocate(made.length, 1);
    QVStatus status = QV_FUNCTION_FAILED;
    if (m_pEnvelope && container.QVGetBuffer() &&
        container.QVAppendItem(made.length, static_cast<uint16_t>(made.type), made.data) == QV_OK) {
        if (const uint32_t size = m_pEnvelope->QVGetEnvelopeSize(container.QVGetUsedLength()); size != 0) {
            reply->envelopedTemplate = static_cast<uint8_t*>(std::malloc(size));
            status = QV_OUT_OF_MEMORY;
            if (reply->envelopedTemplate)
                status = m_pEnvelope->QVSeal(container.QVGetBuffer(), container.QVGetUsedLength(),
                                             reply->envelopedTemplate, size, &reply->templateLength);
        }
    }
    if (status == QV_OK)
        status = QVExportImageItem(&reply->exportedImage, reinterpret_cast<QVImageItem*>(m_pEnrollImage.get()),
                                   &reply->imageLength, false);
    if (status != QV_OK) {
        std::free(reply->envelopedTemplate);
        std::free(reply);
        return status;
    }
    // The detail of the enrolled view, with its frame's quality. An adapter
    // that keeps composite templates leaves the final record's view as it
    // was: the view that ended the enrolment stands for it then.
    const QVEnrollViewRecord& enrolled = m_finalView.view != UINT16_MAX ? m_finalView : m_bestView;
    reply->detail = enrolled.detail;
    reply->detail.size = sizeof(QVImageDetail);
    reply->detail.quality = enrolled.quality.quality;
    *out = reply;
    return QV_OK;
}

void CQVOpsManager::QVFinishEnroll(QVThreadMsg* reuse) {
    QVEnrollReply* reply = nullptr;
    QVStatus status = QV_BAD_IMAGE;
    if (m_finalView.templateData.goodTemplate != 0) {
        status = QVBuildEnrollReply(&reply);
        // A template the client was promised in the database but that is not
        // there is a failure, never a success.
        if (status == QV_OK) status = QVSaveEnrollData(true);
        if (status != QV_OK && reply) {
            std::free(reply->envelopedTemplate);
            std::free(reply->exportedImage);
            std::free(reply);
            reply = nullptr;
        }
        QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_INFO, "QVEnroll: sending OPS_API_END_ENROLL %d", int{status});
    } else {
        QVSaveEnrollData(false);
        QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_INFO, "%s", "QVEnroll: sending OPS_API_END_ENROLL, QV_BAD_IMAGE");
    }
    QVFreeMessageData(reuse);
    QVFinishOpsTransaction(OPS_API_END_ENROLL, status, 0, reply, reuse);
}

QVStatus CQVOpsManager::QVSaveEnrollData(bool good) {
    const QVTemplateData& made = m_finalView.templateData;
    QVStatus status = QV_OK;
    if (good && m_storeEnrollment) {
        CQVDatabase* database = m_pMainDatabase ? m_pMainDatabase->QVRecords() : nullptr;
        status = database ? database->QVStoreTemplate(m_enrollUserId, m_enrollFinger, made.type, made.data,
                                                      made.length, true)
                          : QVStatus{QV_FUNCTION_FAILED};
        if (status != QV_OK)
            QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_WARNING,
                           "QVSaveEnrollData: ERROR - Unable to save enroll data %d", int{status});
    }
    // Every enrolment is logged, good or not, stored or not.
    if (CQVOSPDC* collector = opspdc::Collector(m_pPDC.get())) {
        const QVEnrollViewRecord& enrolled = m_finalView.view != UINT16_MAX ? m_finalView : m_bestView;
        const std::string userId = opspdc::Narrow(m_enrollUserId);
        uint8_t descriptor[kQVTemplateDataStoredSize] = {};
        QVStoreTemplateData(made, descriptor);
        collector->QVLogEnroll({enrolled.view, enrolled.frame, userId.c_str(), m_enrollFinger,
                                enrolled.quality.quality, enrolled.quality.content, good ? 1u : 0u, made.type,
                                descriptor, made.data, made.length});
    }
    return status;
}
