// The client-facing operations: each posts a request and waits for its reply.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "core/database/database.h"
#include "core/etrace.h"
#include "ops/idle_records.h"
#include "core/imageitem/image_item.h"
#include "core/heap/ptrlist.h"
#include "core/envelope/record_envelope.h"
#include "core/servicesmgr.h"
#include "plat/clock.h"
#include "plat/text.h"
#include "api_args.h"
#include "queues.h"
#include "tuning.h"

using namespace svc;

QVStatus CQVServicesMgr::QVNotInitialised(const char* operation) const {
    QVETraceFormat(QV_TRACE_SERVICES_MGR, QV_TRACE_API_RESULT, "%s: failed, returning: QV_NOT_INITALIZED", operation);
    return QV_NOT_INITALIZED;
}

QVStatus CQVServicesMgr::QVReturn(const char* operation, QVStatus status) const {
    QVETraceFormat(QV_TRACE_SERVICES_MGR, QV_TRACE_API_RESULT, "%s: returning: %d", operation, status);
    return status;
}

QVThreadMsg* CQVServicesMgr::QVTransact(CQVMsgQueue* queue, QVMsgNumber request, int16_t status,
                                        uintptr_t parameter, void* data, QVMsgNumber reply, int32_t pollMs,
                                        int32_t limitMs) {
    // A reply that came after an earlier call gave up must not answer this one.
    m_queues->apiResult->QVFlushMsgs(reply);
    if (queue->QVPostNewMsg(request, status, parameter, data) != QV_OK) {
        std::free(data);
        return nullptr;
    }
    return m_queues->apiResult->QVWaitForSpecifiedMsg(reply, pollMs, limitMs, false);
}

namespace {

QVStatus takeStatus(QVThreadMsg* reply) {
    const QVStatus status = QVReplyStatus(reply);
    CQVMsgQueue::QVFreeMsg(reply);
    return status;
}

}  // namespace

QVStatus CQVServicesMgr::QVEndRefused(const char* op, int32_t transaction) {
    const int32_t state = m_transactionState.load();
    if (state == transaction) return QV_OK;
    // The transaction ended by its time limit: the client had the time-out
    // event, and an End called after it says so too.
    int32_t timedOut = transaction;
    if (state == QV_TRANSACTION_IDLE && m_timedOutTransaction.compare_exchange_strong(timedOut, 0))
        return QV_TIMEOUT;
    QVETraceFormat(QV_TRACE_SERVICES_MGR, QV_TRACE_WARNING, "CQVServicesMgr::%s(): Invalid state! - %d", op, state);
    return QV_FUNCTION_FAILED;
}

QVThreadMsg* CQVServicesMgr::QVAwaitEndReply(QVMsgNumber number) {
    QVThreadMsg* reply = m_queues->apiResult->QVWaitForSpecifiedMsg(number, kReplyPollMs, kReplyLimitMs, false);
    // An End called before its transaction ended gives up: the transaction
    // is aborted, or the operations manager would go on with it while the
    // client, told it failed, begins the next one.
    if (CQVMsgQueue::QVIsTimeOutRecord(reply)) QVAbortTransaction();
    return reply;
}

QVStatus CQVServicesMgr::QVAwaitBegin(QVMsgNumber request, int16_t status, uintptr_t parameter, QVMsgNumber ack,
                                      void* data, uintptr_t* ackParameter, bool keepData) {
    BeginClaim claim = BeginClaim::None;
    if (!m_beginClaim.compare_exchange_strong(claim, BeginClaim::Waiting)) {
        QVETraceFormat(QV_TRACE_SERVICES_MGR, QV_TRACE_WARNING, "%s",
                       "CQVServicesMgr: an earlier begin that timed out still waits for the sensor focus!");
        if (!keepData) std::free(data);
        return QV_FUNCTION_FAILED;
    }
    m_queues->apiResult->QVFlushMsgs(ack);
    m_timedOutTransaction = 0;
    if (m_queues->services->QVPostNewMsg(request, status, parameter, data) != QV_OK) {
        m_beginClaim = BeginClaim::None;
        if (!keepData) std::free(data);
        return QV_FUNCTION_FAILED;
    }
    for (int32_t remaining = kReplyLimitMs; remaining > 0 && m_beginClaim.load() != BeginClaim::Answered;
         remaining -= kReplyPollMs)
        plat::sleepMs(kReplyPollMs);

    claim = BeginClaim::Waiting;
    if (m_beginClaim.compare_exchange_strong(claim, BeginClaim::Abandoned)) return QV_FUNCTION_FAILED;
    if (claim == BeginClaim::Forwarded && m_beginClaim.compare_exchange_strong(claim, BeginClaim::Abandoned)) {
        // The transaction has begun without its client: abort it, so that
        // the state is idle again before this call returns.
        takeStatus(QVTransact(m_queues->services.get(), API_SVC_ABORT_TRANSACTION, 0, 0, nullptr,
                              SVC_API_ABORT_RESULT, kReplyPollMs, kReplyLimitMs));
        return QV_FUNCTION_FAILED;
    }
    // Answered: the acknowledgement is queued or about to be.
    QVThreadMsg* reply = m_queues->apiResult->QVWaitForSpecifiedMsg(ack, kReplyPollMs, kReplyLimitMs, false);
    m_beginClaim = BeginClaim::None;
    if (reply && ackParameter) *ackParameter = reply->parameter;
    return takeStatus(reply);
}

namespace {

const QVImageItem* soundItem(const void* item) {
    return QVIsImageItemSound(item) ? static_cast<const QVImageItem*>(item) : nullptr;
}

}  // namespace

QVStatus CQVServicesMgr::QVOpenSensorW(const char16_t* name, uint32_t accessMode) {
    static constexpr char kOp[] = "QVOpenSensorW";
    if (!m_initialised) return QVNotInitialised(kOp);
    if (accessMode < QV_ACCESS_SHARED || accessMode > QV_ACCESS_UNRESTRICTED) {
        QVETraceFormat(QV_TRACE_SERVICES_MGR, QV_TRACE_CRITICAL, "%s", "CQVServicesMgr::QVOpenSensorW: Invalid parameter!");
        return QVReturn(kOp, QV_INVALID_PARAMETER);
    }
    QVStatus status = QV_FUNCTION_FAILED;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The services thread reads a copy that it frees itself, so a caller
        // who gave up leaves nothing behind.
        char16_t* copy = nullptr;
        if (name) {
            const std::size_t units = plat::wideLength(name, kQVDeviceNameChars - 1);
            copy = static_cast<char16_t*>(std::calloc(units + 1, sizeof(char16_t)));
            if (!copy) return QVReturn(kOp, QV_OUT_OF_MEMORY);
            std::memcpy(copy, name, units * sizeof(char16_t));
        }
        status = takeStatus(QVTransact(m_queues->services.get(), API_SVC_OPEN_SENSOR_BY_NAME,
                                       static_cast<int16_t>(accessMode), 0, copy, SVC_API_OPEN_SENSOR_RESULT,
                                       kReplyPollMs, kReplyLimitMs));
        if (status == QV_OK) m_transactionState = QV_TRANSACTION_IDLE;
        if (status != QV_SENSOR_ACCESS_DENIED || attempt == 1) break;
        plat::sleepMs(kOpenRetrySleepMs);
    }
    return QVReturn(kOp, status);
}

QVStatus CQVServicesMgr::QVOpenSensor(const char* name, uint32_t accessMode) {
    if (!m_initialised) return QVNotInitialised("QVOpenSensor");
    if (!name) return QVOpenSensorW(nullptr, accessMode);
    char16_t wide[kQVDeviceNameChars];
    plat::narrowToWide(wide, kQVDeviceNameChars, name);
    return QVOpenSensorW(wide, accessMode);
}

QVStatus CQVServicesMgr::QVOpenSpecifiedSensor(QVOpenSensorRequest* request) {
    static constexpr char kOp[] = "QVOpenSpecifiedSensor";
    if (!m_initialised) return QVNotInitialised(kOp);
    if (!request) return QVReturn(kOp, QV_NULL_POINTER);
    if (request->commType != QV_COMM_USB_DRIVER && request->commType != QV_COMM_SERIAL) {
        QVETraceFormat(QV_TRACE_SERVICES_MGR, QV_TRACE_CRITICAL, "%s",
                       "CQVServicesMgr::QVOpenSpecifiedSensor(): Invalid parameter!");
        return QVReturn(kOp, QV_INVALID_PARAMETER);
    }
    request->accessMode = QV_ACCESS_EXCLUSIVE;
    // The services thread opens with a copy and hands it back in the reply;
    // the device name is copied out only while this call still waits.
    auto* copy = static_cast<QVOpenSensorRequest*>(std::malloc(sizeof(QVOpenSensorRequest)));
    if (!copy) return QVReturn(kOp, QV_OUT_OF_MEMORY);
    *copy = *request;
    copy->deviceName[kQVDeviceNameChars - 1] = 0;
    QVThreadMsg* reply = QVTransact(m_queues->services.get(), API_SVC_OPEN_SENSOR_BY_TYPE, 0, 0, copy,
                                    SVC_API_OPEN_SENSOR_RESULT, kReplyPollMs, kReplyLimitMs);
    if (reply && reply->data) {
        std::memcpy(request->deviceName, static_cast<QVOpenSensorRequest*>(reply->data)->deviceName,
                    sizeof(request->deviceName));
        std::free(reply->data);
    }
    const QVStatus status = takeStatus(reply);
    if (status == QV_OK) m_transactionState = QV_TRANSACTION_IDLE;
    return QVReturn(kOp, status);
}

QVStatus CQVServicesMgr::QVCloseSensor() {
    static constexpr char kOp[] = "QVCloseSensor";
    if (!m_initialised) return QVNotInitialised(kOp);
    const int32_t state = m_transactionState.load();
    if (state == QV_TRANSACTION_CLOSED) return QVReturn(kOp, QV_OK);
    if (state != QV_TRANSACTION_IDLE) {
        QVETraceFormat(QV_TRACE_SERVICES_MGR, QV_TRACE_WARNING, "%s",
                       "CQVServicesMgr::QVCloseSensor(): API transaction in progress, Can't close the sensor!");
        return QVReturn(kOp, QV_FUNCTION_FAILED);
    }
    // The services thread deletes the sensor context when it routes the
    // detach reply, so the context never goes away under its feet.
    const QVStatus status = takeStatus(QVTransact(m_queues->sensor.get(), API_SEN_DETACH_FROM_SENSOR, 0, 0, nullptr,
                                                  SEN_API_DETACH_FROM_SENSOR, kDetachPollMs, kDetachLimitMs));
    if (status != QV_OK) {
        QVETraceFormat(QV_TRACE_SERVICES_MGR, QV_TRACE_WARNING, "%s",
                       "CQVServicesMgr::QVCloseSensor(): SEN_API_DETACH_FROM_SENSOR failed!");
        return QVReturn(kOp, QV_FUNCTION_FAILED);
    }
    m_transactionState = QV_TRANSACTION_CLOSED;
    return QVReturn(kOp, QV_OK);
}

QVStatus CQVServicesMgr::QVStoreSensorParams(const QVSensorParams* params) {
    static constexpr char kOp[] = "QVStoreSensorParams";
    if (!m_initialised) return QVNotInitialised(kOp);
    std::lock_guard lock(m_contextLock);
    if (!m_pSensorContext) {
        QVETraceFormat(QV_TRACE_SERVICES_MGR, QV_TRACE_WARNING, "%s", "CQVServicesMgr::QVStoreSensorParams: Sensor not open!");
        return QVReturn(kOp, QV_FUNCTION_FAILED);
    }
    return QVReturn(kOp, m_pSensorContext->QVStoreSensorParams(params));
}

QVStatus CQVServicesMgr::QVGetFingerState(uint32_t* state) {
    if (!m_initialised) return QVNotInitialised("QVGetFingerState");
    if (!state) return QV_NULL_POINTER;
    *state = m_fingerOn.load() ? 1 : 0;
    return QV_OK;
}

QVStatus CQVServicesMgr::QVGetChipType(uint32_t* chipType) {
    static constexpr char kOp[] = "QVGetChipType";
    if (!m_initialised) return QVNotInitialised(kOp);
    if (!chipType) return QVReturn(kOp, QV_NULL_POINTER);
    *chipType = 0;
    QVThreadMsg* reply = QVTransact(m_queues->services.get(), API_SVC_GET_CHIP_TYPE, 0, 0, nullptr,
                                    SVC_API_CHIP_TYPE_RESULT, kReplyPollMs, kReplyLimitMs);
    const bool answered = QVAnswered(reply);
    if (answered) *chipType = static_cast<uint32_t>(reply->parameter);
    CQVMsgQueue::QVFreeMsg(reply);
    return QVReturn(kOp, answered ? QVStatus{QV_OK} : QVStatus{QV_FUNCTION_FAILED});
}

void CQVServicesMgr::QVAbortTransaction() {
    if (!m_initialised) {
        QVNotInitialised("QVAbortTransaction");
        return;
    }
    const int32_t state = m_transactionState.load();
    if (state == QV_TRANSACTION_CLOSED || state == QV_TRANSACTION_IDLE) {
        QVETraceFormat(QV_TRACE_SERVICES_MGR, QV_TRACE_API_RESULT, "%s", "QVAbortTransaction: failed, sensor state idle or closed");
        return;
    }
    takeStatus(QVTransact(m_queues->services.get(), API_SVC_ABORT_TRANSACTION, 0, 0, nullptr, SVC_API_ABORT_RESULT,
                          kReplyPollMs, kReplyLimitMs));
}

QVStatus CQVServicesMgr::QVBeginAcquireImage(QVAPICallback callback, void* context, uint32_t value, void* data) {
    static constexpr char kOp[] = "QVBeginAcquireImage";
    if (!m_initialised) return QVNotInitialised(kOp);
    const int32_t state = m_transactionState.load();
    if (state != QV_TRANSACTION_IDLE) {
        QVETraceFormat(QV_TRACE_SERVICES_MGR, QV_TRACE_WARNING, "CQVServicesMgr::QVBeginAcquireImage(): Sensor State NOT Idle! - %d",
                       state);
        return QVReturn(kOp, QV_FUNCTION_FAILED);
    }
    if (!callback && QVDestroyAPITransactionCallbackThread() != QV_OK) {
        QVETraceFormat(QV_TRACE_SERVICES_MGR, QV_TRACE_API_RESULT, "%s",
                       "QVBeginAcquireImage: QVDestroyAPITransactionCallbackThreadfailed, returning: QV_FUNCTION_FAILED");
        return QV_FUNCTION_FAILED;
    }
    // The caller's pointer rides in the parameter: a record's data is a heap
    // payload that a flush may free, and the operations manager reads neither.
    const QVStatus status = QVAwaitBegin(API_OPS_BEGIN_ACQUIRE_IMAGE, static_cast<int16_t>(value & 0xFFFF),
                                         reinterpret_cast<uintptr_t>(data), OPS_API_BEGIN_ACQUIRE_IMAGE);
    if (status == QV_OK && callback) QVCreateAPITransactionCallbackThread(callback, context);
    return QVReturn(kOp, status);
}

QVStatus CQVServicesMgr::QVEndAcquireImage(uint8_t* buffer) { return QVEndAcquire("QVEndAcquireImage", buffer, nullptr); }

QVStatus CQVServicesMgr::QVEndAcquireImageEx(QVAcquireResult* result) {
    static constexpr char kOp[] = "QVEndAcquireImageEx";
    if (!result) return QVEndAcquire(kOp, nullptr, nullptr);
    if (result->size != sizeof(QVAcquireResult)) return QVReturn(kOp, QV_INVALID_PARAMETER);
    return QVEndAcquire(kOp, result->imageBuffer, &result->detail);
}

QVStatus CQVServicesMgr::QVEndAcquire(const char* op, uint8_t* buffer, QVImageDetail* detail) {
    if (!m_initialised) return QVNotInitialised(op);
    if (const QVStatus refused = QVEndRefused(op, QV_TRANSACTION_ACQUIRING); refused != QV_OK)
        return QVReturn(op, refused);
    QVThreadMsg* reply = QVAwaitEndReply(OPS_API_END_ACQUIRE_IMAGE);
    if (reply && reply->data) {
        auto* result = static_cast<QVAcquireImageReply*>(reply->data);
        if (result->exportedItem && buffer)
            std::memcpy(buffer, result->exportedItem, std::min<uint32_t>(result->exportedLength, kQVImageItemExportBytes));
        if (detail) *detail = result->detail;
        std::free(result->exportedItem);
        std::free(result);
    }
    const QVStatus status = takeStatus(reply);
    m_transactionState = QV_TRANSACTION_IDLE;
    m_resultPending = false;
    return QVReturn(op, status);
}

QVStatus CQVServicesMgr::QVSetLEDState(uint32_t pattern) {
    static constexpr char kOp[] = "QVSetLEDState";
    if (!m_initialised) return QVNotInitialised(kOp);
    if (pattern > 0x0F) return QVReturn(kOp, QV_INVALID_PARAMETER);
    if (m_transactionState.load() == QV_TRANSACTION_CLOSED) return QVReturn(kOp, QV_FUNCTION_FAILED);
    return QVReturn(kOp, takeStatus(QVTransact(m_queues->sensor.get(), API_SEN_SET_LED_STATE, 0, pattern, nullptr,
                                               SEN_API_SET_LED_STATE, kReplyPollMs, kReplyLimitMs)));
}

QVStatus CQVServicesMgr::QVSetSpoofLevel(uint16_t level) {
    static constexpr char kOp[] = "QVSetSpoofLevel";
    if (!m_initialised) return QVNotInitialised(kOp);
    return QVReturn(kOp, takeStatus(QVTransact(m_queues->control.get(), API_OPS_SET_SPOOF_LEVEL,
                                               static_cast<int16_t>(level), 0, nullptr, OPS_API_SET_SPOOF_LEVEL,
                                               kReplyPollMs, kReplyLimitMs)));
}

QVStatus CQVServicesMgr::QVGetOperatingMode(uint32_t* mode) {
    if (!m_initialised) return QVNotInitialised("QVGetOperatingMode");
    if (!mode) return QV_NULL_POINTER;
    *mode = m_operatingMode.load();
    return QV_OK;
}

QVStatus CQVServicesMgr::QVSetOperatingMode(uint32_t mode) {
    static constexpr char kOp[] = "QVSetOperatingMode";
    if (!m_initialised) return QVNotInitialised(kOp);
    if (mode != QV_MODE_FIXED_TEMPLATES && mode != QV_MODE_ADAPTIVE_TEMPLATES)
        return QVReturn(kOp, QV_INVALID_PARAMETER);
    const int16_t update = mode == QV_MODE_ADAPTIVE_TEMPLATES ? 1 : 0;
    const QVStatus status = takeStatus(QVTransact(m_queues->control.get(), API_OPS_SET_TEMPLATE_UPDATE, update, 0,
                                                  nullptr, OPS_API_SET_TEMPLATE_UPDATE, kReplyPollMs, kReplyLimitMs));
    if (status == QV_OK) m_operatingMode = mode;
    return QVReturn(kOp, status);
}

QVStatus CQVServicesMgr::QVOpenDatabaseW(const char16_t* path, uint16_t accessMode, uint32_t size, const uint8_t* auth,
                                         uint32_t authLength) {
    static constexpr char kOp[] = "QVOpenDatabaseW";
    if (!m_initialised) return QVNotInitialised(kOp);
    const std::size_t units = path ? plat::wideLength(path, kQVDatabasePathChars) : 0;
    // The record is copied before the database sees it: one longer than any
    // database heap can hold is refused before a byte of it is read.
    if (units == 0 || units >= kQVDatabasePathChars || (authLength != 0 && !auth) ||
        uint64_t{authLength} + size + kQVDatabaseDefaultHeapSize >= kQVDatabaseLargestHeap)
        return QVReturn(kOp, QV_INVALID_PARAMETER);
    // The operations manager frees the record; the authentication bytes
    // follow its header.
    const std::size_t bytes = sizeof(QVOpenDatabaseRecord) + authLength;
    auto* record = static_cast<QVOpenDatabaseRecord*>(std::calloc(1, bytes));
    if (!record) return QVReturn(kOp, QV_OUT_OF_MEMORY);
    std::memcpy(record->path, path, units * sizeof(char16_t));
    record->accessMode = accessMode;
    record->extraHeapBytes = size;
    record->authLength = authLength;
    if (authLength != 0) std::memcpy(record + 1, auth, authLength);
    return QVReturn(kOp, takeStatus(QVTransact(m_queues->control.get(), API_OPS_OPEN_DATABASE, 0, bytes, record,
                                               OPS_API_OPEN_DATABASE, kReplyPollMs, kReplyLimitMs)));
}

QVStatus CQVServicesMgr::QVOpenDatabase(const char* path, uint16_t accessMode, uint32_t size, const uint8_t* auth,
                                        uint32_t authLength) {
    if (!path) return QVOpenDatabaseW(nullptr, accessMode, size, auth, authLength);
    char16_t wide[kQVDatabasePathChars] = {};
    const std::string_view narrow(path, strnlen(path, kQVDatabasePathChars));
    if (narrow.size() >= kQVDatabasePathChars || plat::narrowToWide(wide, kQVDatabasePathChars, narrow).truncated)
        return QVReturn("QVOpenDatabase", QV_INVALID_PARAMETER);
    return QVOpenDatabaseW(wide, accessMode, size, auth, authLength);
}

QVStatus CQVServicesMgr::QVCloseDatabase() {
    static constexpr char kOp[] = "QVCloseDatabase";
    if (!m_initialised) return QVNotInitialised(kOp);
    return QVReturn(kOp, takeStatus(QVTransact(m_queues->control.get(), API_OPS_CLOSE_DATABASE, 0, 0, nullptr,
                                               OPS_API_CLOSE_DATABASE, kReplyPollMs, kReplyLimitMs)));
}

QVStatus CQVServicesMgr::QVBeginEnroll(QVAPICallback callback, void* context, const char* userId, uint16_t finger,
                                       uint16_t touchLimit, uint32_t* templateSize) {
    static constexpr char kOp[] = "QVBeginEnroll";
    if (!m_initialised) return QVNotInitialised(kOp);
    const int32_t state = m_transactionState.load();
    if (state != QV_TRANSACTION_IDLE) {
        QVETraceFormat(QV_TRACE_SERVICES_MGR, QV_TRACE_WARNING, "CQVServicesMgr::QVBeginEnroll(): Sensor State NOT Idle! - %d",
                       state);
        return QVReturn(kOp, QV_FUNCTION_FAILED);
    }
    // The operations manager reads the id as a record of kQVUserIdChars wide
    // characters. An id that does not convert there and back unchanged
    // (too long, or not UTF-8) is refused here.
    char16_t* record = nullptr;
    if (userId) {
        char16_t wide[kQVUserIdChars];
        if (!QVWideUserId(userId, wide)) return QVReturn(kOp, QV_DB_INVALID_USER_ID);
        record = static_cast<char16_t*>(std::malloc(sizeof(wide)));
        if (!record) return QVReturn(kOp, QV_OUT_OF_MEMORY);
        std::memcpy(record, wide, sizeof(wide));
    }
    if (!callback && QVDestroyAPITransactionCallbackThread() != QV_OK) {
        std::free(record);
        return QVReturn(kOp, QV_FUNCTION_FAILED);
    }
    uintptr_t size = 0;
    const QVStatus status = QVAwaitBegin(API_OPS_BEGIN_ENROLL, static_cast<int16_t>(finger), touchLimit,
                                         OPS_API_BEGIN_ENROLL, record, &size);
    if (templateSize) *templateSize = status == QV_OK ? static_cast<uint32_t>(size) : 0;
    if (status == QV_OK && callback) QVCreateAPITransactionCallbackThread(callback, context);
    return QVReturn(kOp, status);
}

QVStatus CQVServicesMgr::QVEndEnroll(QVEnrollResult* result) {
    static constexpr char kOp[] = "QVEndEnroll";
    if (!m_initialised) return QVNotInitialised(kOp);
    if (const QVStatus refused = QVEndRefused(kOp, QV_TRANSACTION_ENROLLING); refused != QV_OK)
        return QVReturn(kOp, refused);
    QVThreadMsg* reply = QVAwaitEndReply(OPS_API_END_ENROLL);
    QVStatus status = QV_FUNCTION_FAILED;
    if (reply) {
        status = reply->status;
        const auto* made = static_cast<const QVEnrollReply*>(reply->data);
        if (made && result) {
            result->detail = made->detail;
            // The begin call gave the caller the size of the largest envelope.
            const uint32_t length = std::min<uint32_t>(made->templateLength, kQVEnvelopeMaxSize);
            if (result->templateBuffer && made->envelopedTemplate)
                std::memcpy(result->templateBuffer, made->envelopedTemplate, length);
            result->templateLength = length;
            if (result->imageBuffer && made->exportedImage)
                std::memcpy(result->imageBuffer, made->exportedImage,
                            std::min<uint32_t>(made->imageLength, kQVImageItemExportBytes));
        }
        QVFreeResultMsg(reply);
    }
    m_transactionState = QV_TRANSACTION_IDLE;
    m_resultPending = false;
    return QVReturn(kOp, status);
}

QVStatus CQVServicesMgr::QVBeginMatch(const char* op, QVAPICallback callback, void* context, QVMsgNumber request,
                                      QVMsgNumber ack, void* data) {
    if (!m_initialised) {
        std::free(data);
        return QVNotInitialised(op);
    }
    if (m_transactionState.load() != QV_TRANSACTION_IDLE) {
        std::free(data);
        return QVReturn(op, QV_FUNCTION_FAILED);
    }
    if (!callback && QVDestroyAPITransactionCallbackThread() != QV_OK) {
        std::free(data);
        return QVReturn(op, QV_FUNCTION_FAILED);
    }
    const QVStatus status = QVAwaitBegin(request, 0, 0, ack, data);
    if (status == QV_OK && callback) QVCreateAPITransactionCallbackThread(callback, context);
    return QVReturn(op, status);
}

QVStatus CQVServicesMgr::QVBeginIdentify(QVAPICallback callback, void* context) {
    return QVBeginMatch("QVBeginIdentify", callback, context, API_OPS_BEGIN_IDENTIFY, OPS_API_BEGIN_IDENTIFY, nullptr);
}

QVStatus CQVServicesMgr::QVBeginValidateID(QVAPICallback callback, void* context, const char* userId) {
    static constexpr char kOp[] = "QVBeginValidateID";
    if (!userId) return QVReturn(kOp, QV_INVALID_PARAMETER);
    char16_t* record = QVUserIdRecord(userId);
    if (!record) return QVReturn(kOp, QV_INVALID_PARAMETER);
    return QVBeginMatch(kOp, callback, context, API_OPS_BEGIN_VALIDATE_ID, OPS_API_BEGIN_VALIDATE_ID, record);
}

QVStatus CQVServicesMgr::QVEndIdentify(QVIdentifyResult* result) {
    static constexpr char kOp[] = "QVEndIdentify";
    if (!m_initialised) return QVNotInitialised(kOp);
    if (const QVStatus refused = QVEndRefused(kOp, QV_TRANSACTION_IDENTIFYING); refused != QV_OK)
        return QVReturn(kOp, refused);
    QVThreadMsg* reply = QVAwaitEndReply(OPS_API_END_IDENTIFY);
    QVStatus status = QV_FUNCTION_FAILED;
    if (reply) {
        status = reply->status;
        auto* found = static_cast<QVIdentifyReply*>(reply->data);
        if (found && result) {
            result->detail = found->detail;
            result->match = found->match;
            result->finger = found->finger;
            QVNarrowUserId(found->userId, result->userId);
            if (result->imageBuffer && found->exportedImage)
                std::memcpy(result->imageBuffer, found->exportedImage,
                            std::min<uint32_t>(found->imageLength, kQVImageItemExportBytes));
        }
        QVFreeResultMsg(reply);
    }
    m_transactionState = QV_TRANSACTION_IDLE;
    m_resultPending = false;
    return QVReturn(kOp, status);
}

QVStatus CQVServicesMgr::QVEndValidateID(QVValidateIDResult* result) {
    static constexpr char kOp[] = "QVEndValidateID";
    if (!m_initialised) return QVNotInitialised(kOp);
    if (const QVStatus refused = QVEndRefused(kOp, QV_TRANSACTION_VALIDATING); refused != QV_OK)
        return QVReturn(kOp, refused);
    QVThreadMsg* reply = QVAwaitEndReply(OPS_API_END_VALIDATE_ID);
    QVStatus status = QV_FUNCTION_FAILED;
    if (reply) {
        status = reply->status;
        auto* found = static_cast<QVValidateIDReply*>(reply->data);
        if (found && result) {
            result->detail = found->detail;
            result->match = found->match;
            result->finger = found->finger;
            if (result->imageBuffer && found->exportedImage)
                std::memcpy(result->imageBuffer, found->exportedImage,
                            std::min<uint32_t>(found->imageLength, kQVImageItemExportBytes));
        }
        QVFreeResultMsg(reply);
    }
    m_transactionState = QV_TRANSACTION_IDLE;
    m_resultPending = false;
    return QVReturn(kOp, status);
}

QVStatus CQVServicesMgr::QVBeginVerify(QVAPICallback callback, void* context, const uint8_t* const* templates,
                                       uint32_t count) {
    static constexpr char kOp[] = "QVBeginVerify";
    if (!m_initialised) return QVNotInitialised(kOp);
    if (m_transactionState.load() != QV_TRANSACTION_IDLE) return QVReturn(kOp, QV_FUNCTION_FAILED);
    // The copies of an earlier begin go only once nothing can read them.
    if (m_beginClaim.load() != BeginClaim::None) return QVReturn(kOp, QV_FUNCTION_FAILED);
    m_verifyCopies.clear();
    m_verifyRecords.clear();
    if (!templates || count == 0) return QVReturn(kOp, QV_INVALID_PARAMETER);
    try {
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t length = templates[i] ? QVEnvelopeLength(templates[i]) : 0;
            if (length == 0) {
                m_verifyCopies.clear();
                return QVReturn(kOp, QV_INVALID_PARAMETER);
            }
            m_verifyCopies.emplace_back(templates[i], templates[i] + length);
        }
        for (const std::vector<uint8_t>& copy : m_verifyCopies) m_verifyRecords.push_back(copy.data());
    } catch (const std::bad_alloc&) {
        m_verifyCopies.clear();
        m_verifyRecords.clear();
        return QVReturn(kOp, QV_OUT_OF_MEMORY);
    }

    if (!callback && QVDestroyAPITransactionCallbackThread() != QV_OK) return QVReturn(kOp, QV_FUNCTION_FAILED);
    const QVStatus status = QVAwaitBegin(API_OPS_BEGIN_VERIFY, 0, count, OPS_API_BEGIN_VERIFY,
                                         m_verifyRecords.data(), nullptr, true);
    if (m_beginClaim.load() == BeginClaim::None) {
        // Answered: the operations manager has loaded the templates.
        m_verifyCopies.clear();
        m_verifyRecords.clear();
    }
    if (status == QV_OK && callback) QVCreateAPITransactionCallbackThread(callback, context);
    return QVReturn(kOp, status);
}

QVStatus CQVServicesMgr::QVEndVerify(QVVerifyResult* result, QVTemplateBuffer* updated) {
    static constexpr char kOp[] = "QVEndVerify";
    if (!m_initialised) return QVNotInitialised(kOp);
    if (const QVStatus refused = QVEndRefused(kOp, QV_TRANSACTION_VERIFYING); refused != QV_OK)
        return QVReturn(kOp, refused);
    QVThreadMsg* reply = QVAwaitEndReply(OPS_API_END_VERIFY);
    QVStatus status = QV_FUNCTION_FAILED;
    if (updated) {
        updated->bytesWritten = 0;
        updated->quality = 0;
    }
    if (reply) {
        status = reply->status;
        auto* found = static_cast<QVVerifyReply*>(reply->data);
        uint32_t written = 0;
        uint16_t quality = 0;
        const bool grown = found && found->updatedTemplate && found->updatedBytesWritten != 0 &&
                           found->updatedBytesWritten <= found->updatedBufferSize;
        if (grown && updated && updated->buffer && found->updatedBytesWritten <= updated->bufferSize) {
            std::memcpy(updated->buffer, found->updatedTemplate, found->updatedBytesWritten);
            written = found->updatedBytesWritten;
            quality = found->updatedQuality;
            updated->bytesWritten = written;
            updated->quality = quality;
        } else if (grown && updated && updated->buffer) {
            // Too small: nothing is copied, and the size it takes says so.
            written = found->updatedBytesWritten;
            updated->bytesWritten = written;
        }
        if (found && result) {
            result->detail = found->detail;
            result->match = found->match;
            result->matchIndex = found->matchIndex;
            result->updatedTemplate.bytesWritten = written;
            result->updatedTemplate.quality = quality;
            if (result->imageBuffer && found->exportedImage)
                std::memcpy(result->imageBuffer, found->exportedImage,
                            std::min<uint32_t>(found->imageLength, kQVImageItemExportBytes));
        }
        QVFreeResultMsg(reply);
    }
    m_transactionState = QV_TRANSACTION_IDLE;
    m_resultPending = false;
    return QVReturn(kOp, status);
}

uint32_t CQVServicesMgr::QVGetImageItemSize() { return m_initialised ? kQVImageItemExportBytes : 0; }

QVStatus CQVServicesMgr::QVGetImageXYSizes(const void* item, int16_t* height, int16_t* width) {
    static constexpr char kOp[] = "QVGetImageXYSizes";
    if (!m_initialised) return QVNotInitialised(kOp);
    if (!height || !width) return QVReturn(kOp, QV_INVALID_PARAMETER);
    if (!item) {
        *height = kQVImageMaxSide;
        *width = kQVImageMaxSide;
        return QVReturn(kOp, QV_OK);
    }
    const QVImageItem* sound = soundItem(item);
    if (!sound) return QVReturn(kOp, QV_INVALID_PARAMETER);
    *height = static_cast<int16_t>(sound->rows);
    *width = static_cast<int16_t>(sound->columns);
    return QVReturn(kOp, QV_OK);
}

uint32_t CQVServicesMgr::QVGetImagePixelBufferSize(const void* item) {
    if (!m_initialised) return 0;
    if (!item) return kQVImageMaxPixels;
    return soundItem(item) ? static_cast<uint32_t>(QVImagePixelCount(item)) : 0;
}

uint8_t* CQVServicesMgr::QVGetImagePixelPointer(void* item) {
    if (!m_initialised) return nullptr;
    const QVImageItem* sound = soundItem(item);
    if (!sound || sound->itemType == QV_ITEM_EXPORTED_ENCIPHERED) return nullptr;
    return static_cast<uint8_t*>(item) + sound->pixelOffset;
}

QVStatus CQVServicesMgr::QVCopyImagePixels(uint8_t* destination, const void* item) {
    static constexpr char kOp[] = "QVCopyImagePixels";
    if (!m_initialised) return QVNotInitialised(kOp);
    const QVImageItem* sound = soundItem(item);
    if (!destination || !sound) return QVReturn(kOp, QV_INVALID_PARAMETER);
    if (sound->itemType != QV_ITEM_EXPORTED_ENCIPHERED) {
        std::memcpy(destination, static_cast<const uint8_t*>(item) + sound->pixelOffset, QVImagePixelCount(item));
        return QVReturn(kOp, QV_OK);
    }
    // Only the operations manager can decipher. It works on a copy of the
    // item and answers with the pixels, which are copied out only while this
    // call still waits: a caller who gave up is never written to.
    auto* record = static_cast<QVCopyPixelsRecord*>(std::malloc(sizeof(QVCopyPixelsRecord)));
    if (!record) return QVReturn(kOp, QV_OUT_OF_MEMORY);
    std::memcpy(record->exportedItem, item, sizeof record->exportedItem);
    QVThreadMsg* reply = QVTransact(m_queues->control.get(), API_OPS_COPY_IMAGE_PIXELS, 0, 0, record,
                                    OPS_API_COPY_IMAGE_PIXELS, kReplyPollMs, kReplyLimitMs);
    if (reply && reply->data) {
        if (reply->status == QV_OK)
            std::memcpy(destination, static_cast<QVCopyPixelsRecord*>(reply->data)->pixels, QVImagePixelCount(item));
        std::free(reply->data);
    }
    return QVReturn(kOp, takeStatus(reply));
}

QVStatus CQVServicesMgr::QVCancelFTPXfer() {
    static constexpr char kOp[] = "QVCancelFTPXfer";
    if (!m_initialised) return QVNotInitialised(kOp);
    m_queues->services->QVPostNewMsg(API_SVC_CANCEL_FTP_XFER, 0, 0, nullptr);
    const uint32_t start = plat::tickCount();
    for (;;) {
        // Any answer but "no upload object" counts as one still there, so
        // that a question that timed out cannot keep this loop going.
        const QVStatus exists = takeStatus(QVTransact(m_queues->services.get(), API_SVC_GET_FTP_PROGRESS, 1, 0, nullptr,
                                                      SVC_API_FTP_PROGRESS_RESULT, kReplyPollMs, kReplyLimitMs));
        if (exists == 0) {
            QVETraceFormat(QV_TRACE_SERVICES_MGR, QV_TRACE_API_RESULT, "%s", "QVCancelFTPXfer: returning: QV_OK");
            return QV_OK;
        }
        if (plat::tickCount() - start >= kCancelLimitMs) {
            QVETraceFormat(QV_TRACE_SERVICES_MGR, QV_TRACE_API_RESULT, "%s", "QVCancelFTPXfer: Failed returning: QV_FUNCTION_FAILED");
            return QV_FUNCTION_FAILED;
        }
        plat::sleepMs(kCancelAskIntervalMs);
    }
}

QVStatus CQVServicesMgr::QVGetNextSensorNameW(char16_t* name) {
    static constexpr char kOp[] = "QVGetNextSensorNameW";
    if (!m_initialised) return QVNotInitialised(kOp);
    if (!name) {
        QVETraceFormat(QV_TRACE_SERVICES_MGR, QV_TRACE_WARNING, "%s", "CQVServicesMgr::QVGetNextSensorNameW: NULL pointer encountered!");
        return QVReturn(kOp, QV_NULL_POINTER);
    }
    if (!m_pNameContext) {
        QVManagerFactory* factory = m_factory ? m_factory : QVGetManagerFactory();
        if (factory) m_pNameContext = factory->QVCreateSensorContext();
        if (!m_pNameContext) return QVReturn(kOp, QV_OUT_OF_MEMORY);
        m_pNameList = std::make_unique<CQVPtrList>();
    }
    if (name[0] == 0) {
        while (!m_pNameList->IsEmpty()) std::free(m_pNameList->RemoveHead());
        if (m_pNameContext->QVEnumSensorNames(QV_COMM_USB_DRIVER, m_pNameList.get()) != QV_OK) {
            QVETraceFormat(QV_TRACE_SERVICES_MGR, QV_TRACE_WARNING, "%s",
                           "CQVServicesMgr::QVGetNextSensorNameW: QVEnumSensorsByFriendlyName() failed!");
            return QVReturn(kOp, QV_FUNCTION_FAILED);
        }
        if (m_pNameContext->QVEnumSensorNames(QV_COMM_SERIAL, m_pNameList.get()) != QV_OK)
            QVETraceFormat(QV_TRACE_SERVICES_MGR, QV_TRACE_WARNING, "%s",
                           "CQVServicesMgr::QVGetNextSensorNameW: serial sensor listing failed.");
    }
    // Names were added at the head, so the tail gives enumeration order.
    while (!m_pNameList->IsEmpty()) {
        auto* next = static_cast<char16_t*>(m_pNameList->RemoveTail());
        if (!next) continue;
        const std::size_t units = plat::wideLength(next, kQVDeviceNameChars - 1);
        std::memcpy(name, next, units * sizeof(char16_t));
        name[units] = 0;
        std::free(next);
        QVETraceFormat(QV_TRACE_SERVICES_MGR, QV_TRACE_API_RESULT, "%s", "QVGetNextSensorName: done, returning: QV_OK");
        return QV_OK;
    }
    QVETraceFormat(QV_TRACE_SERVICES_MGR, QV_TRACE_API_RESULT, "%s", "QVGetNextSensorName: done, returning: QV_END_OF_LIST");
    return QV_END_OF_LIST;
}

QVStatus CQVServicesMgr::QVGetNextSensorName(char* name) {
    if (!m_initialised) return QVNotInitialised("QVGetNextSensorName");
    if (!name) return QVGetNextSensorNameW(nullptr);
    char16_t wide[kQVDeviceNameChars] = {name[0] == 0 ? u'\0' : u'?'};
    const QVStatus status = QVGetNextSensorNameW(wide);
    // 254 bytes hold 253 and the NUL, cut between whole characters.
    if (status == QV_OK) plat::wideToNarrow(name, kQVDeviceNameChars - 1, wide);
    return status;
}
