// The services thread's handlers of API requests, manager notices and its
// own messages. Each returns 1 when the caller is to free the record (not
// its data), 0 when the record was passed on.
#include <cstdlib>
#include <cstring>

#include "core/etrace.h"
#include "core/imageitem/image_item.h"
#include "core/krypto.h"
#include "core/servicesmgr.h"
#include "queues.h"
#include "tuning.h"

using namespace svc;

namespace {

constexpr bool inTransaction(int32_t state) {
    return state >= QV_TRANSACTION_ACQUIRING && state <= QV_TRANSACTION_VERIFYING;
}
constexpr bool beganOrRunning(int32_t state) {
    return state >= QV_TRANSACTION_BEGIN_POSTED && state <= QV_TRANSACTION_VERIFYING;
}

void traceUnknown(const char* text, const QVThreadMsg* msg) {
    if (CQVETrace* channel = QVGetETrace()) channel->QVETraceMsg(QV_TRACE_SERVICES_MGR, QV_TRACE_WARNING, text, msg);
}

void reply(QVThreadMsg* msg, QVMsgNumber number, QVStatus status) {
    msg->number = number;
    msg->status = status;
}

}  // namespace

// Answers request 2 or 3 with `msg` as the reply 10302; after a successful
// open the sensor manager gets the context, then both managers the
// data-collection settings.
void CQVServicesMgr::QVOpenSensorRequestDone(QVThreadMsg* msg, QVStatus status, const char* sent) {
    if (status == QV_OK && m_queues->sensor->QVPostNewMsg(SVC_SEN_ATTACH_SENSOR, 0, 0, m_pSensorContext.get()) == QV_OK)
        qvtrace::services.text(QV_TRACE_STATE, sent);
    reply(msg, SVC_API_OPEN_SENSOR_RESULT, status);
    if (!m_queues->apiResult->QVPostMsg(msg)) QVFreeResultMsg(msg);
    if (status == QV_OK) QVSendPDCParams();
}

int32_t CQVServicesMgr::QVProcessAPIMessage(QVThreadMsg* msg) {
    Queues& q = *m_queues;
    switch (msg->number) {
        case API_SVC_OPEN_SENSOR_BY_NAME: {
            static constexpr char kAlready[] = "CQVServicesMgr: API_SVC_OPEN_SENSOR_BY_NAME: Sensor already opened!";
            QVStatus status = QV_FUNCTION_FAILED;
            if (m_pSensorContext) qvtrace::services.text(QV_TRACE_WARNING, kAlready);
            else status = QVCreateSensor(static_cast<const char16_t*>(msg->data), static_cast<uint16_t>(msg->status));
            std::free(msg->data);  // the request's copy of the name
            msg->data = nullptr;
            QVOpenSensorRequestDone(msg, status,
                                    "CQVServicesMgr: API_SVC_OPEN_SENSOR_BY_NAME: New sensor object sent to the Sensor Manager.");
            return 0;
        }
        case API_SVC_OPEN_SENSOR_BY_TYPE: {
            // The request is the caller's copy; it goes back in the reply.
            static constexpr char kAlready[] = "CQVServicesMgr: API_SVC_OPEN_SENSOR_BY_TYPE: Sensor already opened!";
            auto* request = static_cast<QVOpenSensorRequest*>(msg->data);
            QVStatus status = QV_FUNCTION_FAILED;
            if (m_pSensorContext) qvtrace::services.text(QV_TRACE_WARNING, kAlready);
            else if (request) status = QVCreateSpecifiedSensor(request);
            QVOpenSensorRequestDone(msg, status,
                                    "CQVServicesMgr: API_SVC_OPEN_SENSOR_BY_TYPE: New sensor object sent to the Sensor Manager.");
            return 0;
        }
        case API_SVC_ABORT_TRANSACTION:
            qvtrace::services.text(QV_TRACE_STATE,
                  "CQVServicesMgr::QVProcessAPIMessage(): Received API_SVC_ABORT_TRANSACTION msg. Aborting current transaction.");
            msg->number = SVC_OPS_ABORT_TRANSACTION;
            if (!q.control->QVPostMsg(msg)) CQVMsgQueue::QVFreeMsg(msg);
            QVFlushAPITransactionMsgQueue(0);
            for (QVMsgNumber n = OPS_API_END_ACQUIRE_IMAGE; n <= OPS_API_END_VERIFY; ++n) QVFlushAPIResultMsgQueue(n);
            m_transactionState = QV_TRANSACTION_IDLE;
            m_resultPending = false;
            q.apiResult->QVPostNewMsg(SVC_API_ABORT_RESULT, QV_OK, 0, nullptr);
            return 0;
        case API_SVC_SET_PDC_PARAMS: {
            // data: a heap copy of the 8-bit directory, or null; freed here.
            auto* directory = static_cast<char*>(msg->data);
            QVStatus status = QV_FUNCTION_FAILED;
            QVPDCParams block{};
            if (m_pSensorContext && m_pSensorContext->QVGetPDCSettings(&block)) {
                char path[kQVPDCDirectoryBytes] = {};
                status = QV_OK;
                if (directory) {
                    // The directory goes into a fixed shared field: one that
                    // does not fit with its separator and NUL is refused.
                    const std::size_t length = strnlen(directory, kQVPDCDirectoryBytes);
                    const bool needsSeparator = length > 0 && directory[length - 1] != '\\';
                    if (length + (needsSeparator ? 1 : 0) + 1 > kQVPDCDirectoryBytes) {
                        status = QV_INVALID_PARAMETER;
                    } else {
                        std::memcpy(path, directory, length);
                        if (needsSeparator) path[length] = '\\';
                    }
                }
                if (status == QV_OK) {
                    m_pSensorContext->QVSetPDCSettings(static_cast<uint16_t>(msg->status), directory ? path : nullptr);
                    status = QVSendPDCParams();
                }
            }
            std::free(directory);
            msg->data = nullptr;
            reply(msg, SVC_API_SET_PDC_PARAMS_RESULT, status);
            if (!q.apiResult->QVPostMsg(msg)) CQVMsgQueue::QVFreeMsg(msg);
            return 0;
        }
        case API_SVC_GET_PDC_PARAMS: {
            // The directory comes back as a copy in the reply, never written
            // into a buffer of a caller who may have given up.
            QVPDCParams block{};
            msg->data = nullptr;
            QVStatus status = QV_FUNCTION_FAILED;
            if (m_pSensorContext && m_pSensorContext->QVGetPDCSettings(&block)) {
                msg->parameter = block.level;
                auto* copy = static_cast<char*>(std::malloc(kQVPDCDirectoryBytes));
                if (copy) {
                    std::memcpy(copy, block.directory, kQVPDCDirectoryBytes);
                    copy[kQVPDCDirectoryBytes - 1] = 0;
                }
                msg->data = copy;
                status = QV_OK;
            }
            reply(msg, SVC_API_GET_PDC_PARAMS_RESULT, status);
            if (!q.apiResult->QVPostMsg(msg)) QVFreeResultMsg(msg);
            return 0;
        }
        case API_SVC_UPLOAD_PDC_BLOB:
            // data: a heap copy of the QVFTPRequest, owned by the record
            // until the upload has taken what it needs.
            msg->number = SVC_OPS_UPLOAD_PDC_DATA;
            if (!q.control->QVPostMsg(msg)) QVFreeStrandedMsg(msg);
            return 0;
        case API_SVC_GET_FTP_PROGRESS:
            if (msg->status == 1) {
                msg->status = m_pUpload ? 1 : 0;
            } else if (m_pUpload) {
                uint32_t sent = 0, size = 0;
                m_pUpload->QVGetFTPXferProgress(&sent, &size);
                // Bytes sent in the low word, the file size in the high word:
                // a number never rides in the data field, which flushes free.
                msg->status = QV_FTP_XFER_STARTED;
                msg->parameter = static_cast<uintptr_t>(sent) | (static_cast<uint64_t>(size) << 32);
            } else {
                msg->status = m_lastUploadStatus;
                m_lastUploadStatus = QV_FTP_NO_XFER;
            }
            msg->number = SVC_API_FTP_PROGRESS_RESULT;
            msg->data = nullptr;
            if (!q.apiResult->QVPostMsg(msg)) CQVMsgQueue::QVFreeMsg(msg);
            return 0;
        case API_SVC_CANCEL_FTP_XFER:
            if (m_pUpload) m_pUpload->QVCancelFTPXfer();
            return 1;
        case API_SVC_GET_CHIP_TYPE:
            msg->parameter = m_pSensorContext ? m_pSensorContext->QVGetAppliedChipType() : 0;
            msg->number = SVC_API_CHIP_TYPE_RESULT;
            msg->data = nullptr;
            if (!q.apiResult->QVPostMsg(msg)) CQVMsgQueue::QVFreeMsg(msg);
            return 0;
        default:
            traceUnknown("CQVServicesMgr::QVProcessAPIMessage(): Unknown message type reveived! - ", msg);
            return 1;
    }
}

void CQVServicesMgr::QVProcessNewImage(QVThreadMsg* msg) {
    auto* item = static_cast<QVImageItem*>(msg->data);
    if (item && m_pSensorContext) m_pSensorContext->QVStoreLatestImage(item);
    const int32_t state = m_transactionState.load();
    // The sensor processes a frame after it has triggered the next one, so the
    // last frame of a finger already lifted can be posted after a new begin:
    // a transaction takes only frames taken after its begin went on.
    const bool takenInTransaction = msg->parameter >= m_beginStamp;
    if (item && inTransaction(state) && !m_resultPending.load() && takenInTransaction && QVIsImageItemSound(item)) {
        if (item->stabilityCode >= kMinStabilityForOps) {
            auto* copy = static_cast<QVImageItem*>(std::malloc(sizeof(QVImageItem)));
            if (copy) {
                std::memcpy(copy, item, sizeof(QVImageItem));
                if (m_queues->control->QVPostNewUniqueMsg(SVC_OPS_IMAGE_ITEM, static_cast<int16_t>(state), 0, copy) == QV_OK)
                    qvtrace::services.text(QV_TRACE_INFO, "Services Manager: Sent new image to OPS Manager.");
                else
                    std::free(copy);
            }
        }
        // The client sees the pixels with their low bits modulated.
        if (m_pImageItemKrypto->QVModulatePixels(item->pixels, static_cast<int32_t>(QVImagePixelCount(item))) == QV_OK) {
            if (m_queues->apiCallback->QVPostUniqueMsg(msg)) return;
        } else {
            qvtrace::services.text(QV_TRACE_WARNING, "Services Manager: m_pImageItemKrypto->QVModulatePixels() FAILED!");
        }
    }
    std::free(item);
    CQVMsgQueue::QVFreeMsg(msg);
}

void CQVServicesMgr::QVProcessChipChange(QVThreadMsg* msg) {
    if (!m_pSensorContext || m_transactionState.load() == QV_TRANSACTION_CLOSED) return;
    if (m_pSensorContext->QVSetNewChipType(static_cast<uint32_t>(msg->parameter)) == QV_OK) {
        if (m_queues->sensor->QVPostNewMsg(SVC_SEN_REATTACH_SENSOR, 0, 0, m_pSensorContext.get()) == QV_OK)
            qvtrace::services.text(QV_TRACE_STATE, "CQVServicesMgr: SEN_SVC_INVALID_CHIP_TYPE: New sensor object sent to the Sensor Manager.");
        return;
    }
    qvtrace::services.text(QV_TRACE_WARNING,
          "CQVServicesMgr: SEN_SVC_INVALID_CHIP_TYPE: Failed to set the new chip type! No new sensor object will be sent to the "
          "Sensor Manager!");
    QVDeleteSensorContext();
    if (m_transactionState.load() != QV_TRANSACTION_IDLE && !m_resultPending.load()) {
        qvtrace::services.text(QV_TRACE_WARNING, "CQVServicesMgr: SEN_SVC_INVALID_CHIP_TYPE: Canceling the current transaction via timeout msg.");
        QVAbortAndFlush();
        m_transactionState = QV_TRANSACTION_CLOSED;
        m_resultPending = false;
        m_queues->apiCallback->QVPostNewMsg(SVC_API_TIMEOUT, 0, 0, nullptr);
    }
}

int32_t CQVServicesMgr::QVProcessSensorMessage(QVThreadMsg* msg) {
    Queues& q = *m_queues;
    const int32_t state = m_transactionState.load();
    switch (msg->number) {
        case SEN_SVC_MGR_STOPPING: m_sensorManagerState = QV_MANAGER_STOPPING; return 1;
        case SEN_SVC_MGR_STOPPED:
            m_sensorManagerState = QV_MANAGER_ENDED;
            if (QVAllThreadsStopped()) m_pServicesThread->state = QV_THREAD_END_NOW;
            return 1;
        case SEN_SVC_NEW_IMAGE: QVProcessNewImage(msg); return 0;
        case SEN_SVC_FOCUS_LOST:
            qvtrace::services.text(QV_TRACE_STATE, "CQVServicesMgr::QVProcessSensorMessage(): SEN_SVC_FOCUS_LOST message received.");
            if (!beganOrRunning(state) || m_resultPending.load()) return 1;
            qvtrace::services.text(QV_TRACE_STATE,
                  "CQVServicesMgr::QVProcessSensorMessage(): Posting SEN_SVC_FOCUS_LOST message to the Transaction queue.");
            QVAbortAndFlush();
            m_transactionState = QV_TRANSACTION_IDLE;
            m_resultPending = false;
            return q.apiCallback->QVPostMsg(msg) ? 0 : 1;
        case SEN_SVC_FINGER_ON:
        case SEN_SVC_FINGER_OFF: {
            const bool on = msg->number == SEN_SVC_FINGER_ON;
            if (inTransaction(state) && !m_resultPending.load())
                q.apiCallback->QVPostNewMsg(on ? SVC_API_FINGER_ON : SVC_API_FINGER_OFF, 0, 0, nullptr);
            if (m_asyncNotification)
                q.fingerState->QVPostNewMsg(on ? SVC_FST_FINGER_ON : SVC_FST_FINGER_OFF, 0, 0, nullptr);
            q.control->QVPostNewMsg(on ? SVC_OPS_FINGER_ON : SVC_OPS_FINGER_OFF, 0, 0, nullptr);
            m_fingerOn = on;
            return 1;
        }
        case SEN_SVC_INVALID_CHIP_TYPE: QVProcessChipChange(msg); return 1;
        case SEN_SVC_FAKE_FINGER_DETECTED:
            qvtrace::services.text(QV_TRACE_STATE, "CQVServicesMgr::QVProcessSensorMessage(): SEN_SVC_FAKE_FINGER_DETECTED message received.");
            if (!beganOrRunning(state) || m_resultPending.load()) return 1;
            qvtrace::services.text(QV_TRACE_STATE,
                  "CQVServicesMgr::QVProcessSensorMessage(): Posting SEN_SVC_FAKE_FINGER_DETECTED message to the Transaction "
                  "queue.");
            return q.apiCallback->QVPostMsg(msg) ? 0 : 1;
        default:
            traceUnknown("CQVServicesMgr::QVProcessSensorMessage(): Unknown message type reveived! - ", msg);
            return 1;
    }
}

int32_t CQVServicesMgr::QVProcessOPSMessage(QVThreadMsg* msg) {
    Queues& q = *m_queues;
    switch (msg->number) {
        case OPS_SVC_MGR_STOPPING: m_opsManagerState = QV_MANAGER_STOPPING; return 1;
        case OPS_SVC_MGR_STOPPED:
            m_opsManagerState = QV_MANAGER_ENDED;
            if (QVAllThreadsStopped()) m_pServicesThread->state = QV_THREAD_END_NOW;
            return 1;
        case OPS_SVC_DATABASE_CHANGED:
            if (inTransaction(m_transactionState.load()) && !m_resultPending.load())
                q.apiCallback->QVPostNewMsg(SVC_API_DATABASE_CHANGED, 0, 0, nullptr);
            if (m_asyncNotification) q.fingerState->QVPostNewMsg(SVC_FST_DATABASE_CHANGED, 0, 0, nullptr);
            return 1;
        case OPS_SVC_START_FTP_XFER: {
            auto* request = static_cast<QVFTPRequest*>(msg->data);
            if (msg->status == QV_OK && request && request->uploadWanted && !m_pUpload) {
                QVManagerFactory* factory = m_factory ? m_factory : QVGetManagerFactory();
                m_pUpload = factory ? factory->QVCreateUpload(q.services.get()) : nullptr;
                QVStatus status = QV_OUT_OF_MEMORY;
                if (m_pUpload) status = m_pUpload->QVBeginFTPXfer(request);
                if (status != QV_FTP_XFER_STARTED) m_pUpload.reset();
                m_uploadExists = m_pUpload != nullptr;
                msg->status = status;
            }
            // The upload keeps what it needs; the request held a password.
            if (request) QVWipe(request, sizeof(QVFTPRequest));
            std::free(request);
            msg->data = nullptr;
            msg->number = SVC_API_UPLOAD_RESULT;
            if (!q.apiResult->QVPostMsg(msg)) CQVMsgQueue::QVFreeMsg(msg);
            return 0;
        }
        default:
            traceUnknown("CQVServicesMgr::QVProcessOPSMessage(): Unknown message type reveived! - ", msg);
            return 1;
    }
}

int32_t CQVServicesMgr::QVProcessDefaultMessage(QVThreadMsg* msg) {
    Queues& q = *m_queues;
    switch (msg->number) {
        case SVC_SVC_STOP_MANAGERS:
            if (m_sensorManagerState.load() == QV_MANAGER_RUNNING) {
                m_sensorManagerState = QV_MANAGER_STOP_REQUESTED;
                q.sensor->QVPostNewMsg(SVC_SEN_SHUTDOWN, 0, 0, nullptr);
            }
            if (m_opsManagerState.load() == QV_MANAGER_RUNNING) {
                m_opsManagerState = QV_MANAGER_STOP_REQUESTED;
                q.control->QVPostNewMsg(SVC_OPS_STOP_MANAGER, 0, 0, nullptr);
            }
            m_pServicesThread->state = QV_THREAD_FINISH;
            return 1;
        case SVC_SVC_EXIT_MANAGERS:
            if (m_sensorManagerState.load() == QV_MANAGER_STOPPING) q.sensor->QVPostNewMsg(SVC_SEN_STOP, 0, 0, nullptr);
            if (m_opsManagerState.load() == QV_MANAGER_STOPPING) q.control->QVPostNewMsg(SVC_OPS_EXIT_MANAGER, 0, 0, nullptr);
            return 1;
        case SVC_SVC_CALLBACK_THREAD_ENDED:
        case SVC_SVC_FINGER_THREAD_ENDED:
            // The worker writes its own end state. The notice may arrive after
            // a new worker has started in the same control block, whose state
            // it must not touch: that worker would never be asked to end.
            if (QVAllThreadsStopped() && m_pServicesThread->state.load() == QV_THREAD_FINISH)
                m_pServicesThread->state = QV_THREAD_END_NOW;
            return 1;
        case SVC_SVC_FTP_XFER_DONE:
            m_lastUploadStatus = msg->status;
            m_pUpload.reset();  // waits for the upload thread
            m_uploadExists = false;
            return 1;
        default:
            traceUnknown("CQVServicesMgr::QVProcessDefaultMessage(): Unknown message type reveived! - ", msg);
            return 1;
    }
}

namespace {

// The status of two tries, one a transport of its own: a sensor the first
// found but another client holds is what the caller must hear (it may wait
// and try again), not that the second found none.
QVStatus QVFirstRefusal(QVStatus first, QVStatus second) {
    return first == QV_SENSOR_ACCESS_DENIED && second != QV_OK ? first : second;
}

}  // namespace

QVStatus CQVServicesMgr::QVCreateSensor(const char16_t* name, uint32_t accessMode) {
    QVManagerFactory* factory = m_factory ? m_factory : QVGetManagerFactory();
    if (name) {
        {
            std::lock_guard lock(m_contextLock);
            if (!m_pSensorContext && factory) m_pSensorContext = factory->QVCreateSensorContext();
        }
        if (!m_pSensorContext) return QV_OUT_OF_MEMORY;
        QVStatus status = m_pSensorContext->QVOpenSensorByFriendlyName(name, QV_COMM_USB_DRIVER, accessMode);
        if (status != QV_OK) {
            const QVStatus serial = m_pSensorContext->QVOpenSensorByFriendlyName(name, QV_COMM_SERIAL, accessMode);
            status = QVFirstRefusal(status, serial);
        }
        if (status != QV_OK) {
            qvtrace::services.text(QV_TRACE_WARNING, "CQVServicesMgr::QVCreateSensor: Failed to open the specified sensor!");
            QVDeleteSensorContext();
            return status;
        }
        qvtrace::services.text(QV_TRACE_STATE, "CQVServicesMgr::QVCreateSensor: Successfully opened the specified sensor.");
        return QV_OK;
    }
    QVStatus status = QV_FUNCTION_FAILED;
    for (uint32_t commType : {QV_COMM_USB_DRIVER, QV_COMM_SERIAL}) {
        QVOpenSensorRequest request{};
        request.commType = commType;
        request.accessMode = accessMode;
        status = QVFirstRefusal(status, QVCreateSpecifiedSensor(&request));
        if (status == QV_OK) {
            qvtrace::services.text(QV_TRACE_STATE, "CQVServicesMgr::QVCreateSensor: Successfully opened the unnamed sensor.");
            return QV_OK;
        }
    }
    qvtrace::services.text(QV_TRACE_WARNING, "CQVServicesMgr::QVCreateSensor: Failed to open the specified sensor!");
    QVDeleteSensorContext();
    return status;
}

QVStatus CQVServicesMgr::QVCreateSpecifiedSensor(QVOpenSensorRequest* request) {
    QVManagerFactory* factory = m_factory ? m_factory : QVGetManagerFactory();
    {
        std::lock_guard lock(m_contextLock);
        if (!m_pSensorContext && factory) m_pSensorContext = factory->QVCreateSensorContext();
    }
    if (!m_pSensorContext) return QV_OUT_OF_MEMORY;
    const QVStatus status = m_pSensorContext->QVOpenNextSensor(request);
    if (status != QV_OK) {
        QVDeleteSensorContext();
        qvtrace::services.text(QV_TRACE_WARNING, "CQVServicesMgr::QVCreateSpecifiedSensor: Failed to open the specified sensor!");
    }
    return status;
}
