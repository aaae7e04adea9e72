// The services thread: routes every record of the services queue and keeps
// the transaction state.
#include <cstdlib>
#include <cstring>

#include "core/etrace.h"
#include "core/servicesmgr.h"
#include "plat/clock.h"
#include "queues.h"
#include "routing.h"
#include "tuning.h"

using namespace svc;

uint32_t CQVServicesMgr::ServicesThreadProc(void* param) {
    auto* self = static_cast<CQVServicesMgr*>(param);
    QVThreadCtl& ctl = *self->m_pServicesThread;
    QVETraceFormat(QV_TRACE_SERVICES_MGR, QV_TRACE_STATE, "%s", "Services Manager starting");
    ctl.state = QV_THREAD_RUNNING;
    for (;;) {
        const int32_t state = ctl.state.load();
        if (state >= QV_THREAD_END_NOW || (state == QV_THREAD_FINISH && self->QVAllThreadsStopped())) break;
        QVThreadMsg* msg = self->m_queues->services->QVGetMsg();
        if (!msg) {
            plat::sleepMs(kIdlePollMs);
            self->QVCheckPDCParams();
            continue;
        }
        self->QVRouteMsg(msg);
    }
    QVETraceFormat(QV_TRACE_SERVICES_MGR, QV_TRACE_STATE, "%s", "Services Manager ending");
    ctl.state = QV_THREAD_ENDED;
    return 0;
}

namespace {

// Hands a record on; one that cannot be queued is freed with what it owns.
void forward(CQVMsgQueue* queue, QVThreadMsg* msg, void (*discard)(QVThreadMsg*)) {
    if (!queue->QVPostMsg(msg)) discard(msg);
}

}  // namespace

void CQVServicesMgr::QVRouteMsg(QVThreadMsg* msg) {
    Queues& q = *m_queues;
    int32_t release = 0;
    switch (QVRouteOf(msg->number)) {
        case Route::ApiRequest: release = QVProcessAPIMessage(msg); break;
        case Route::SensorNotice: release = QVProcessSensorMessage(msg); break;
        case Route::OpsNotice: release = QVProcessOPSMessage(msg); break;
        case Route::Default: release = QVProcessDefaultMessage(msg); break;
        case Route::ToSensor: forward(q.sensor.get(), msg, QVFreeStrandedMsg); break;
        case Route::ToControl: forward(q.control.get(), msg, QVFreeStrandedMsg); break;
        case Route::ToCallback: forward(q.apiCallback.get(), msg, QVFreeCallbackMsg); break;
        case Route::ToResult: forward(q.apiResult.get(), msg, QVFreeResultMsg); break;
        case Route::ToFingerState: forward(q.fingerState.get(), msg, QVFreeStrandedMsg); break;
        case Route::BeginRequest: QVBeginTransaction(msg); break;
        case Route::EndReply: QVEndTransaction(msg); break;
        case Route::DetachReply:
            if (msg->status == QV_OK) {
                QVDeleteSensorContext();
                m_transactionState = QV_TRANSACTION_CLOSED;
            }
            forward(q.apiResult.get(), msg, QVFreeResultMsg);
            break;
        case Route::BeginAck:
            if (!QVAdvanceBegin(BeginClaim::Forwarded, BeginClaim::Answered)) {
                // Its client was told the begin failed and has aborted it.
                m_transactionState = QV_TRANSACTION_IDLE;
                QVFreeResultMsg(msg);
                break;
            }
            m_transactionState = msg->status == QV_OK ? QVTransactionOf(msg->number) : QV_TRANSACTION_IDLE;
            forward(q.apiResult.get(), msg, QVFreeResultMsg);
            break;
    }
    if (release) CQVMsgQueue::QVFreeMsg(msg);
}

bool CQVServicesMgr::QVAdvanceBegin(BeginClaim from, BeginClaim to) {
    BeginClaim claim = from;
    if (m_beginClaim.compare_exchange_strong(claim, to) || claim != BeginClaim::Abandoned) return true;
    m_beginClaim = BeginClaim::None;
    return false;
}

void CQVServicesMgr::QVBeginTransaction(QVThreadMsg* msg) {
    if (!m_pSensorContext) {
        if (!QVAdvanceBegin(BeginClaim::Waiting, BeginClaim::Answered)) {
            QVFreeStrandedMsg(msg);
            return;
        }
        if (msg->number == API_OPS_BEGIN_ENROLL) {
            std::free(msg->data);  // the user id
            msg->data = nullptr;
        }
        msg->number = QVBeginAckOf(msg->number);
        msg->status = QV_FUNCTION_FAILED;
        forward(m_queues->apiResult.get(), msg, QVFreeResultMsg);
        return;
    }
    // A client that opened the sensor exclusively keeps its focus until it
    // closes: the sensor is in use, and waiting for it would only stop this
    // thread.
    if (m_pSensorContext->QVHeldExclusivelyElsewhere()) {
        if (!QVAdvanceBegin(BeginClaim::Waiting, BeginClaim::Answered)) {
            QVFreeStrandedMsg(msg);
            return;
        }
        QVETraceFormat(QV_TRACE_SERVICES_MGR, QV_TRACE_WARNING, "%s",
                       "CQVServicesMgr: begin refused, another client holds the sensor exclusively.");
        if (msg->number == API_OPS_BEGIN_ENROLL) {
            std::free(msg->data);  // the user id
            msg->data = nullptr;
        }
        msg->number = QVBeginAckOf(msg->number);
        msg->status = QV_SENSOR_ACCESS_DENIED;
        forward(m_queues->apiResult.get(), msg, QVFreeResultMsg);
        return;
    }
    // Nothing else is routed while the focus is awaited: images, notices
    // and replies wait in the services queue until this client has it, or
    // until the client stops waiting for its begin.
    m_pSensorContext->QVAcquireSensorFocus([this] { return m_beginClaim.load() != BeginClaim::Abandoned; });
    // The client may have given up meanwhile: a begin it was told failed
    // never runs.
    if (!QVAdvanceBegin(BeginClaim::Waiting, BeginClaim::Forwarded)) {
        QVETraceFormat(QV_TRACE_SERVICES_MGR, QV_TRACE_WARNING, "%s",
                       "CQVServicesMgr: begin dropped, its caller stopped waiting for the sensor focus.");
        QVFreeStrandedMsg(msg);
        return;
    }
    m_beginStamp = plat::orderStamp();
    m_transactionState = QV_TRANSACTION_BEGIN_POSTED;
    forward(m_queues->control.get(), msg, QVFreeStrandedMsg);
}

void CQVServicesMgr::QVEndTransaction(QVThreadMsg* msg) {
    if (m_transactionState.load() != QVTransactionOf(msg->number)) {
        QVFreeResultMsg(msg);
        return;
    }
    if (msg->status == QV_TIMEOUT) {
        m_timedOutTransaction = m_transactionState.load();
        m_transactionState = QV_TRANSACTION_IDLE;
        m_queues->apiCallback->QVPostNewMsg(SVC_API_TIMEOUT, 0, 0, nullptr);
        QVFreeResultMsg(msg);
        return;
    }
    m_resultPending = true;
    const QVMsgNumber done = QVDoneEventOf(msg->number);
    forward(m_queues->apiResult.get(), msg, QVFreeResultMsg);
    m_queues->apiCallback->QVPostNewMsg(done, 0, 0, nullptr);
}

void CQVServicesMgr::QVAbortAndFlush() {
    m_queues->control->QVPostNewMsg(SVC_OPS_ABORT_TRANSACTION, 0, 0, nullptr);
    QVFlushAPITransactionMsgQueue(0);
    for (QVMsgNumber n = OPS_API_END_ACQUIRE_IMAGE; n <= OPS_API_END_VERIFY; ++n) QVFlushAPIResultMsgQueue(n);
}

void CQVServicesMgr::QVDeleteSensorContext() {
    std::lock_guard lock(m_contextLock);
    m_pSensorContext.reset();
    m_fingerOn = false;  // a closed sensor has no finger on it
}

void CQVServicesMgr::QVCheckPDCParams() {
    if (!m_pSentPDCParams || !m_pSensorContext) return;
    QVPDCParams block{};
    if (!m_pSensorContext->QVGetPDCSettings(&block)) return;
    // Another process may have changed the shared settings.
    if (block.level != m_pSentPDCParams->level ||
        std::strncmp(block.directory, m_pSentPDCParams->directory, kQVPDCDirectoryBytes) != 0)
        QVSendPDCParams();
}

QVStatus CQVServicesMgr::QVSendPDCParams() {
    QVPDCParams settings{};
    if (!m_pSensorContext || !m_pSensorContext->QVGetPDCSettings(&settings)) return QV_FUNCTION_FAILED;
    settings.directory[kQVPDCDirectoryBytes - 1] = 0;
    // What was sent is kept every time, so that the idle check compares
    // with the latest sending and does not send the same settings twice.
    if (!m_pSentPDCParams) m_pSentPDCParams = std::make_unique<QVPDCParams>();
    *m_pSentPDCParams = settings;
    for (auto [queue, number] : {std::pair{m_queues->control.get(), SVC_OPS_SET_PDC_PARAMS},
                                 std::pair{m_queues->sensor.get(), SVC_SEN_SET_PDC_PARAMS}}) {
        auto* record = static_cast<QVPDCParams*>(std::malloc(sizeof(QVPDCParams)));
        if (!record) return QV_OUT_OF_MEMORY;
        *record = settings;
        if (queue->QVPostNewMsg(number, 0, 0, record) != QV_OK) {
            std::free(record);
            return QV_FUNCTION_FAILED;
        }
    }
    return QV_OK;
}
