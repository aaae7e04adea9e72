// The enrol transaction: one reference template of a finger built from
// several touches (views) and, when the client named a user, stored in the
// main database.
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include "core/apimsg.h"
#include "core/database.h"
#include "core/etrace.h"
#include "core/messages.h"
#include "core/msgqueue.h"
#include "core/opsmgr.h"
#include "core/record_envelope.h"
#include "core/template_blob.h"
#include "plat/clock.h"
#include "plat/text.h"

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
    std::memset(m_enrollUserId, 0, sizeof(m_enrollUserId));

    QVStatus status = QV_OK;
    if (const auto* record = static_cast<const char16_t*>(msg->data)) {
        status = QVCheckEnrollUserId(record, m_enrollUserId);
        if (status == QV_OK && (m_enrollFinger < kQVFirstFinger || m_enrollFinger > kQVLastFinger))
            status = QV_INVALID_PARAMETER;
        if (status == QV_OK && !m_mainDatabaseOpen) status = QV_DB_NO_DATABASE_OPEN;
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
    QVEnterMode(QV_OPS_MODE_ENROLL);
    std::memcpy(m_transactionTag, "ENROLL", sizeof("ENROLL"));
    QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_INFO, "%s", "QVIdle: Initiating enroll");
    QVBeginAGCTransaction();
    QVPostNewServices(OPS_API_PLACE_FINGER, QV_API_MSG_PLACE_FINGER, 0, nullptr);
}

int32_t CQVOpsManager::QVEnroll(QVThreadMsg* msg) {
    if (CQVETrace* channel = QVGetETrace())
        channel->QVETraceMsg(QV_TRACE_OPS_MGR, QV_TRACE_WARNING, "QVEnroll: Discarding message, type = ", msg);
    return 1;
}
