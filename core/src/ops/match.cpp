// The match transactions: verify against the caller's templates (loaded
// into the memory-only verify database), identify against every user of the
// main database, validate against the fingers of one named user. One handler
// runs the sensor matcher on usable frames until a frame matches, the frames
// are good enough to say the finger does not match, or the punt budget is
// used; a spoof check, when on, confirms a match.
//
// A transaction that cannot search (no matcher, a failing adapter) ends with
// that failure, never with a result, and a spoof verdict leaves no "matched"
// behind in the record.
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/apimsg.h"
#include "core/database/database.h"
#include "core/etrace.h"
#include "ops/idle_records.h"
#include "core/krypto.h"
#include "core/messages.h"
#include "core/queue/msgqueue.h"
#include "core/ops/opsmgr.h"
#include "core/pdc/pdc.h"
#include "core/envelope/record_envelope.h"
#include "core/template/template_blob.h"
#include "core/template/template_data.h"
#include "plat/text.h"
#include "collection.h"

namespace {

// Frames are rated afresh: the status before the first matcher run.
constexpr QVStatus kQVNotRated = QV_BAD_IMAGE;

// The reply record of each end reply, built alike up to the transaction's fields.
template <typename Reply>
Reply* newMatchReply(const QVImageDetail& best, const QVMatchDetail& match) {
    auto* reply = static_cast<Reply*>(std::calloc(1, sizeof(Reply)));
    if (reply) {
        reply->detail = best;
        reply->match = match;
    }
    return reply;
}

}  // namespace

void CQVOpsManager::QVBeginVerify(QVThreadMsg* msg) {
    QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_STATE, "%s", "QVIdle: Received API_OPS_BEGIN_VERIFY message");
    CQVDatabase* verify = m_pVerifyDatabase ? m_pVerifyDatabase->QVRecords() : nullptr;
    const auto* const* records = static_cast<const uint8_t* const*>(msg->data);
    QVStatus status = QV_FUNCTION_FAILED;
    if (verify && records && m_pKrypto)
        status = verify->QVLoadTemplates(records, static_cast<uint32_t>(msg->parameter), m_pKrypto.get());
    if (status != QV_OK) {
        // The template array is the caller's: it stays with the API call.
        QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_WARNING, "QVIdle: API_OPS_BEGIN_VERIFY refused %d", int{status});
        msg->number = OPS_API_BEGIN_VERIFY;
        msg->status = status;
        msg->parameter = 0;
        msg->data = nullptr;
        QVPostServices(msg);
        return;
    }
    m_verifyDatabaseLoaded = true;
    QVEnterMode(QV_OPS_MODE_VERIFY);
    std::memcpy(m_transactionTag, "VRFYIM", sizeof("VRFYIM"));
    QVInitMatchData(OPS_API_BEGIN_VERIFY, msg);
}

void CQVOpsManager::QVBeginIdentify(QVThreadMsg* msg) {
    QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_STATE, "%s", "QVIdle: Received API_OPS_BEGIN_IDENTIFY message");
    // Without a database there is nobody to find: that is a refusal, not a
    // "no match".
    if (!m_mainDatabaseOpen) {
        msg->number = OPS_API_BEGIN_IDENTIFY;
        msg->status = QV_DATABASE_NOT_OPEN;
        msg->parameter = 0;
        msg->data = nullptr;
        QVPostServices(msg);
        return;
    }
    QVEnterMode(QV_OPS_MODE_IDENTIFY);
    std::memcpy(m_transactionTag, "IDFYIM", sizeof("IDFYIM"));
    QVInitMatchData(OPS_API_BEGIN_IDENTIFY, msg);
}

void CQVOpsManager::QVBeginValidateID(QVThreadMsg* msg) {
    QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_STATE, "%s", "QVIdle: Received API_OPS_BEGIN_VALIDATE_ID message");
    QVStatus status = QV_OK;
    if (!msg->data) {
        QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_WARNING, "%s",
                       "QVIdle: API_OPS_BEGIN_VALIDATE_ID message contains NULL user ID pointer");
        status = QV_FUNCTION_FAILED;
    } else if (QVCheckEnrollUserId(static_cast<const char16_t*>(msg->data), m_validationUserId) != QV_OK) {
        // An id cut to fit would validate whoever owns its prefix.
        status = QV_INVALID_PARAMETER;
    } else if (!m_mainDatabaseOpen) {
        status = QV_DATABASE_NOT_OPEN;
    }
    if (status != QV_OK) {
        QVFreeMessageData(msg);
        msg->number = OPS_API_BEGIN_VALIDATE_ID;
        msg->status = status;
        msg->parameter = 0;
        QVPostServices(msg);
        return;
    }
    QVEnterMode(QV_OPS_MODE_VALIDATE_ID);
    std::memcpy(m_transactionTag, "VDATIM", sizeof("VDATIM"));
    QVInitMatchData(OPS_API_BEGIN_VALIDATE_ID, msg);
}

void CQVOpsManager::QVInitMatchData(QVMsgNumber reply, QVThreadMsg* msg) {
    m_viewCount = 0;
    m_frameCount = 0;
    m_bestFrame = -1;
    m_bestScore = 0;
    m_bestDetail = QVImageDetail{sizeof(QVImageDetail), 0, 0, QV_NO_CORE, 0, 0};
    m_matchDetail = QVMatchDetail{sizeof(QVMatchDetail), 0, 0, 0, 0, 0};
    m_matchResult = QVFindUserResult{};
    m_matcherEvals = 0;
    m_matchStatus = kQVNotRated;
    QVResetAGCPunt();
    QVPostNewServices(OPS_API_PLACE_FINGER, QV_API_MSG_PLACE_FINGER, 0, nullptr);
    const char* tid = m_pPDC ? m_pPDC->QVGetTID(true) : "";
    QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_INFO, "QVInitMatchData: Initiating TID %s", tid);
    QVBeginAGCTransaction();
    // Only what the API allocated for this manager is freed (the validation
    // id); the verify templates are the caller's.
    QVFreeMessageData(msg);
    msg->number = reply;
    msg->status = QV_OK;
    msg->parameter = 0;
    msg->data = nullptr;
    QVPostServices(msg);
}

int32_t CQVOpsManager::QVMatch(QVThreadMsg* msg) {
    switch (msg->number) {
        case SVC_OPS_IMAGE_ITEM: return QVMatchFrame(msg);
        case SEN_OPS_SPOOF_DETECT_RESULT: return QVMatchSpoofAnswer(msg);
        case SVC_OPS_FINGER_ON:
        case SVC_OPS_FINGER_OFF: return 1;
        default:
            if (CQVETrace* channel = QVGetETrace())
                channel->QVETraceMsg(QV_TRACE_OPS_MGR, QV_TRACE_WARNING,
                                     "QVMatch: Received Unexpected message in idle mode, type = ", msg);
            return 1;
    }
}

int32_t CQVOpsManager::QVMatchFrame(QVThreadMsg* msg) {
    auto* item = static_cast<QVImageItem*>(msg->data);
    if (!item) return 1;
    if (!m_pSensorMatcher) {
        QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_WARNING, "%s",
                       "QVMatch: Received SVC_OPS_IMAGE_ITEM message, no matcher instantiated");
        QVEndMatch(QV_FUNCTION_FAILED, m_matchDetail, nullptr);
        return 1;
    }
    if (m_frameCount == 0) {
        m_matcherEvals = 0;
        m_matchStatus = kQVNotRated;
    }
    QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_INFO, "QVMatch: Processing Sensor Frame %d Ops Frame %d Stability %d",
                   static_cast<int>(item->frameNumber), int{m_frameCount}, int{item->stabilityCode});
    QVImageQuality quality{0, 0};
    bool rated = false;

    std::unique_ptr<IQVImageSegmenter> segmenter;
    if (QVFrameAnalysed(*item)) segmenter = m_parts->QVCreateSegmenter(*item);
    if (segmenter) {
        const int16_t badBlocks = segmenter->BackgroundPercent();
        QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_INFO,
                       "QVMatch: m_bCoreFound = %d Damp %% = %d Bad Block %% =  %d Phase Shift = %d Meas Freq = %d",
                       int{segmenter->CoreX() > 0 && segmenter->CoreY() > 0}, 0, int{badBlocks}, int{item->phase},
                       int{item->frequency});
        QVSetImageDetail(&m_imageDetail, segmenter->CoreX(), segmenter->CoreY(), item->columns, item->rows);
        QVSendMoistPct(item->stabilityCode, badBlocks, 0, item->phase, item->frequency);
        char16_t classTag[kQVEnrollClassTagChars] = {};
        QVClassifyImage(m_mode, segmenter.get(), m_promptType, classTag, kQVEnrollClassTagChars);

        if (QVMatcherMayRun(*item, badBlocks)) {
            IQVDatabase* holder = m_mode == QV_OPS_MODE_VERIFY ? m_pVerifyDatabase.get() : m_pMainDatabase.get();
            CQVDatabase* database = holder ? holder->QVRecords() : nullptr;
            QVSearchMode search = QV_SEARCH_VERIFY;
            if (m_mode == QV_OPS_MODE_IDENTIFY) search = QV_SEARCH_IDENTIFY;
            if (m_mode == QV_OPS_MODE_VALIDATE_ID) {
                search = QV_SEARCH_VALIDATE;
                std::memcpy(m_matchResult.userId, m_validationUserId, sizeof(m_validationUserId));
            }
            m_updatedTemplate = QVTemplateTarget{};
            m_updatedTemplate.descriptor.data = m_workBuffers[3].get();
            m_updatedTemplate.capacity = m_workBuffers[3] ? m_workBufferSize : 0;
            QVMatcherPDCRecord pdc{};
            const QVStatus status = m_pSensorMatcher->FindUserFromImage(
                item, segmenter.get(), database, search, m_matchParams, &m_matchResult, &quality,
                m_templateUpdate != 0 && m_workBuffers[3] ? &m_updatedTemplate : nullptr, &pdc);
            ++m_matcherEvals;
            m_matchStatus = status;
            rated = true;
            if (status == QV_MATCH || status == QV_NO_MATCH) {
                m_matchDetail.far = m_matchResult.far;
                m_matchDetail.frr = m_matchResult.frr;
                m_imageDetail.quality = quality.quality;
                QVUpdateBestFrame(quality);
            }
            if (CQVOSPDC* collector = opspdc::Collector(m_pPDC.get())) {
                const std::string narrow = opspdc::Narrow(m_matchResult.userId);
                collector->QVLogMatch(m_viewCount, m_frameCount, status == QV_MATCH, narrow.c_str(),
                                      m_matchResult.finger, m_matchResult.score, m_matchResult.threshold, quality);
                if (status == QV_MATCH && m_updatedTemplate.descriptor.length > 0 && pdc.state == 1)
                    opspdc::SaveGrownTemplate(*collector, collector->QVGetTID(false), m_viewCount, m_frameCount,
                                              m_transactionTag, narrow.c_str(), m_matchResult.finger, pdc,
                                              m_updatedTemplate.descriptor);
            }
            QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_INFO, "QVMatch: FindUserFromImage returned %s (%d)",
                           status == QV_MATCH ? "QV_MATCH" : status == QV_NO_MATCH ? "QV_NO_MATCH" : "a failure",
                           int{status});
        }
        if (m_pPDC) {
            const QVPDCCore core{m_imageDetail.coreColumn, m_imageDetail.coreRow, m_imageDetail.coreClass};
            m_pPDC->QVLogImageInfo(*item, m_viewCount, m_frameCount, segmenter.get(), m_transactionTag, classTag,
                                   quality, core);
        }
    }

    ++m_frameCount;
    // An adapter that could not search gives no result: the transaction
    // ends with its failure instead of a "no match" the finger never earned.
    if (rated && m_matchStatus < 0) {
        QVEndMatch(m_matchStatus, m_matchDetail, nullptr);
        return 1;
    }
    const uint16_t earlyOut = m_settings.earlyOutQuality;
    const int32_t limit = m_agcPuntLimit;
    if (m_matchStatus == QV_MATCH) {
        m_matchDetail = QVMatchDetail{sizeof(QVMatchDetail), 1, m_matchDetail.far, m_matchDetail.frr, m_bestScore, 0};
        if (m_spoofLevel == 0 || !m_pSavedImage) {
            QVEndMatch(QV_MATCH, m_matchDetail, item);
        } else {
            std::memcpy(m_pSavedImage.get(), item, kQVImageItemSize);
            QVSpoofCheck(item->frameNumber);
        }
    } else if (!m_agcPuntRequested && m_matcherEvals == limit && quality.quality < earlyOut) {
        m_matcherEvals = -2;
        QVRequestAGCPunt(*item);
    } else if ((m_matcherEvals > 1 && quality.quality >= earlyOut) || m_matcherEvals == limit) {
        m_matchDetail = QVMatchDetail{sizeof(QVMatchDetail), 0, m_matchDetail.far, m_matchDetail.frr, m_bestScore, 0};
        QVEndMatch(QV_NO_MATCH, m_matchDetail, item);
    }
    return 1;
}

void CQVOpsManager::QVUpdateBestFrame(const QVImageQuality& quality) {
    if (m_bestFrame >= 0 && m_matchResult.score <= m_bestScore) return;
    m_bestFrame = m_frameCount;
    m_bestScore = m_matchResult.score;
    m_bestDetail = m_imageDetail;
    m_bestDetail.quality = quality.quality;
}

int32_t CQVOpsManager::QVMatchSpoofAnswer(QVThreadMsg* msg) {
    auto* saved = reinterpret_cast<QVImageItem*>(m_pSavedImage.get());
    if (msg->parameter == 0) {
        QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_INFO, "%s", "QVMatch: SpoofDetect returned FALSE");
        QVEndMatch(QV_MATCH, m_matchDetail, saved);
        return 1;
    }
    if (msg->status == QV_TIMEOUT) {
        QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_WARNING, "QVMatch: SpoofDetect returned TRUE, %d", int{msg->status});
        m_matchDetail = QVMatchDetail{sizeof(QVMatchDetail), 0, 0, 0, 0, 0};
        QVEndMatch(QV_TIMEOUT, m_matchDetail, nullptr);
        return 1;
    }
    // A rejected frame is no match: the record must not say matched.
    QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_WARNING, "%s", "QVMatch: SpoofDetect detected spoof");
    m_matchDetail.matched = 0;
    m_matchDetail.bestScore = 0;
    QVEndMatch(QV_NO_MATCH, m_matchDetail, saved);
    return 1;
}

// A template the matcher grew from the matching frame replaces the matched
// finger's, only now that the match stands: a frame the spoof check turned
// down never becomes part of anybody's template.
void CQVOpsManager::QVStoreGrownTemplate() {
    const QVTemplateData& grown = m_updatedTemplate.descriptor;
    CQVDatabase* database = m_pMainDatabase ? m_pMainDatabase->QVRecords() : nullptr;
    if (m_templateUpdate == 0 || grown.length == 0 || !grown.data || !database || !m_pSensorMatcher) return;
    const QVStatus stored = database->QVStoreTemplate(m_matchResult.userId, m_matchResult.finger,
                                                      m_pSensorMatcher->GetReferenceTemplateType(), grown.data,
                                                      grown.length, true);
    if (stored != QV_OK)
        QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_WARNING, "QVEndMatch: the grown template was not stored, status %d",
                       int{stored});
}

void CQVOpsManager::QVEndMatch(QVStatus status, const QVMatchDetail& detail, QVImageItem* item) {
    const bool matched = status == QV_MATCH;
    char narrowId[kQVUserIdChars] = {};
    const uint16_t finger = matched ? m_matchResult.finger : 0;
    if (matched)
        plat::wideToNarrow(narrowId, sizeof narrowId,
                           std::u16string_view(m_matchResult.userId,
                                               plat::wideLength(m_matchResult.userId, kQVUserIdChars)));
    if (auto* collector = dynamic_cast<CQVOSPDC*>(m_pPDC.get())) {
        if (QVPDCConfirmRecord* confirm = collector->QVMatchDone(matched, narrowId, finger))
            QVPostNewServices(OPS_API_PDC_CONFIRM, QV_OK, reinterpret_cast<uintptr_t>(confirm), nullptr);
    }

    QVMsgNumber number = OPS_API_END_VERIFY;
    if (m_mode == QV_OPS_MODE_IDENTIFY) number = OPS_API_END_IDENTIFY;
    if (m_mode == QV_OPS_MODE_VALIDATE_ID) number = OPS_API_END_VALIDATE_ID;
    if (matched && number != OPS_API_END_VERIFY) QVStoreGrownTemplate();
    void* record = nullptr;
    if ((status == QV_MATCH || status == QV_NO_MATCH) && item) {
        uint8_t* image = nullptr;
        uint32_t imageLength = 0;
        QVStatus built = QVExportImageItem(&image, item, &imageLength, false);
        if (built == QV_OK && number == OPS_API_END_VERIFY) {
            auto* reply = newMatchReply<QVVerifyReply>(m_bestDetail, detail);
            built = reply ? QV_OK : QV_OUT_OF_MEMORY;
            const QVTemplateData& grown = m_updatedTemplate.descriptor;
            if (reply && matched && m_templateUpdate != 0 && grown.length > 0 && grown.data) {
                const uint32_t size =
                    CQVRecordEnvelope::QVGetWrappedSize(CQVTemplateBlob::QVComputeSize(grown.length, 1));
                reply->updatedTemplate = static_cast<uint8_t*>(std::malloc(size));
                built = reply->updatedTemplate ? QV_OK : QV_OUT_OF_MEMORY;
                if (built == QV_OK)
                    built = QVGetExportDataFromRecord(grown.data, grown.length, m_pSensorMatcher->GetReferenceTemplateType(),
                                                      reply->updatedTemplate, size, &reply->updatedBytesWritten);
                reply->updatedBufferSize = size;
                reply->updatedQuality = static_cast<uint16_t>(grown.quality);
                QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_INFO, "QVEndMatch: Returning updated template, size = %u",
                               unsigned{reply->updatedBytesWritten});
            }
            if (reply) {
                reply->exportedImage = image;
                reply->imageLength = imageLength;
                reply->matchIndex = matched ? m_matchResult.verifyIndex : 0;
                if (built != QV_OK) {
                    std::free(reply->updatedTemplate);
                    std::free(reply);
                    reply = nullptr;
                }
            }
            record = reply;
        } else if (built == QV_OK && number == OPS_API_END_IDENTIFY) {
            auto* reply = newMatchReply<QVIdentifyReply>(m_bestDetail, detail);
            built = reply ? QV_OK : QV_OUT_OF_MEMORY;
            if (reply) {
                reply->finger = finger;
                if (matched) std::memcpy(reply->userId, m_matchResult.userId, sizeof(reply->userId));
                reply->exportedImage = image;
                reply->imageLength = imageLength;
            }
            record = reply;
        } else if (built == QV_OK) {
            auto* reply = newMatchReply<QVValidateIDReply>(m_bestDetail, detail);
            built = reply ? QV_OK : QV_OUT_OF_MEMORY;
            if (reply) {
                reply->finger = finger;
                reply->exportedImage = image;
                reply->imageLength = imageLength;
            }
            record = reply;
        }
        if (built != QV_OK) {
            std::free(image);
            record = nullptr;
            status = built;
        }
    }
    QVFinishOpsTransaction(number, status, 0, record, nullptr);
    if (number == OPS_API_END_VERIFY) QVCloseVerifyDatabase();
}
