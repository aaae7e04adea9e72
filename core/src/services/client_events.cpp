// Client events: the API callback thread, polling, releasing events, and
// the flushes of the two client-facing queues.
#include <cstdlib>

#include "core/etrace.h"
#include "core/servicesmgr.h"
#include "plat/clock.h"
#include "queues.h"
#include "tuning.h"

using namespace svc;

QVAPIMsg* CQVServicesMgr::QVCreateAPIMsgFromThreadMsg(QVThreadMsg* msg) {
    uint16_t type = 0;
    void* data = nullptr;
    switch (msg->number) {
        case SEN_SVC_NEW_IMAGE: type = QV_API_MSG_IMAGE_ITEM; break;
        case SVC_API_FINGER_ON:
        case SVC_FST_FINGER_ON: type = QV_API_MSG_FINGER_ON; break;
        case SVC_API_FINGER_OFF:
        case SVC_FST_FINGER_OFF: type = QV_API_MSG_FINGER_OFF; break;
        case SVC_API_DATABASE_CHANGED:
        case SVC_FST_DATABASE_CHANGED: type = QV_API_MSG_DATABASE_CHANGED; break;
        case OPS_API_PLACE_FINGER:
        case OPS_API_NEXT_VIEW: type = static_cast<uint16_t>(msg->status); break;
        case SVC_API_ACQUIRE_IMAGE_DONE: type = QV_API_MSG_ACQUIRE_IMAGE_DONE; break;
        case SVC_API_ENROLL_DONE: type = QV_API_MSG_ENROLL_DONE; break;
        case SVC_API_VALIDATE_ID_DONE: type = QV_API_MSG_VALIDATE_ID_DONE; break;
        case SVC_API_VERIFY_DONE: type = QV_API_MSG_VERIFY_DONE; break;
        case SVC_API_IDENTIFY_DONE: type = QV_API_MSG_IDENTIFY_DONE; break;
        case SVC_API_TIMEOUT: type = QV_API_MSG_TIMEOUT; break;
        case SEN_SVC_FOCUS_LOST: type = QV_API_MSG_FOCUS_LOST; break;
        case SEN_SVC_FAKE_FINGER_DETECTED: type = QV_API_MSG_FAKE_FINGER; break;
        case OPS_API_PDC_CONFIRM:
            type = QV_API_MSG_PDC_CONFIRM;
            data = reinterpret_cast<void*>(msg->parameter);
            break;
        default:
            if (CQVETrace* channel = QVGetETrace())
                channel->QVETraceMsg(QV_TRACE_SERVICES_MGR, QV_TRACE_WARNING,
                                     "CQVServicesMgr::QVCreateAPIMsgFromThreadMsg(): Unknown message Type: ", msg);
            return nullptr;
    }
    auto* event = static_cast<QVAPIMsg*>(std::calloc(1, sizeof(QVAPIMsg)));
    if (!event) return nullptr;
    event->type = type;
    event->data = data;
    if (msg->number == SEN_SVC_NEW_IMAGE) {
        event->data = msg->data;  // the item moves to the event
        msg->data = nullptr;
    }
    return event;
}

uint32_t CQVServicesMgr::APITransactionCallbackThreadProc(void* param) {
    auto* self = static_cast<CQVServicesMgr*>(param);
    QVThreadCtl& ctl = *self->m_pCallbackThread;
    QVETraceFormat(QV_TRACE_SERVICES_MGR, QV_TRACE_STATE, "%s",
                   "CQVServicesMgr::APITransactionCallbackThreadProc(): API callback worker thread starting");
    ctl.threadId = QVGetCurrentThreadId();
    ctl.state = QV_THREAD_RUNNING;
    while (ctl.state.load() < QV_THREAD_END_NOW) {
        QVThreadMsg* msg = self->m_queues->apiCallback->QVGetMsg();
        if (!msg) {
            plat::sleepMs(kIdlePollMs);
            continue;
        }
        QVAPIMsg* event = self->QVCreateAPIMsgFromThreadMsg(msg);
        const QVAPICallback callback = self->m_callback.load();
        if (!event) {
            if (CQVETrace* channel = QVGetETrace())
                channel->QVETraceMsg(QV_TRACE_SERVICES_MGR, QV_TRACE_WARNING,
                                     "CQVServicesMgr::APITransactionCallbackThreadProc(): Failed to create an API message from "
                                     "message type: - ",
                                     msg);
        } else if (callback) {
            callback(self->m_callbackContext.load(), event);
        } else {
            if (CQVETrace* channel = QVGetETrace())
                channel->QVETraceMsg(QV_TRACE_SERVICES_MGR, QV_TRACE_WARNING,
                                     "CQVServicesMgr::APITransactionCallbackThreadProc(): No callback registered. Message type: - ",
                                     msg);
            self->QVReleaseMessage(event);
        }
        QVFreeCallbackMsg(msg);
    }
    QVETraceFormat(QV_TRACE_SERVICES_MGR, QV_TRACE_STATE, "%s",
                   "CQVServicesMgr::APITransactionCallbackThreadProc(): API callback worker thread ending");
    // The end message goes first: once the state reads 0 the owner may
    // delete the queues.
    self->m_queues->services->QVPostNewMsg(SVC_SVC_CALLBACK_THREAD_ENDED, 0, 0, nullptr);
    ctl.state = QV_THREAD_ENDED;
    return 0;
}

QVStatus CQVServicesMgr::QVCreateAPITransactionCallbackThread(QVAPICallback callback, void* context) {
    const QVAPICallback current = m_callback.load();
    if (current && current == callback && m_pCallbackThread->state.load() == QV_THREAD_RUNNING) {
        m_callbackContext = context;
        return QV_OK;
    }
    if (current) {
        QVETraceFormat(QV_TRACE_SERVICES_MGR, QV_TRACE_STATE, "%s",
                       "CQVServicesMgr::QVCreateAPITransactionCallbackThread(): Callback already registered; Destroying "
                       "current callback.");
        if (QVDestroyAPITransactionCallbackThread() != QV_OK) return QV_FUNCTION_FAILED;
    }
    m_callbackContext = context;
    m_callback = callback;
    if (QVStartThread(APITransactionCallbackThreadProc, m_pCallbackThread.get(), this, kThreadPriority) != 1) {
        m_callback = nullptr;
        return QV_FUNCTION_FAILED;
    }
    return QV_OK;
}

bool CQVServicesMgr::QVOnCallbackThread() const {
    const QVThreadCtl* ctl = m_pCallbackThread.get();
    return ctl && ctl->threadId.load() == QVGetCurrentThreadId() && ctl->state.load() == QV_THREAD_RUNNING;
}

QVStatus CQVServicesMgr::QVDestroyAPITransactionCallbackThread() {
    if (!m_callback.load()) return QV_OK;
    QVThreadCtl& ctl = *m_pCallbackThread;
    if (QVOnCallbackThread()) {
        QVETraceFormat(QV_TRACE_SERVICES_MGR, QV_TRACE_WARNING, "%s",
                       "CQVServicesMgr::QVDestroyAPITransactionCallbackThread(): ERROR: Can't terminate the thread that we are "
                       "running in!");
        return QV_FUNCTION_FAILED;
    }
    if (ctl.state.load() == QV_THREAD_RUNNING) {
        ctl.state = QV_THREAD_END_NOW;
        const CQVClientLock::Released released(m_clientLock);  // its callback may be waiting for it
        while (ctl.state.load() != QV_THREAD_ENDED) plat::sleepMs(kCallbackStopPollMs);
    }
    QVCloseHandle(ctl.handle);
    ctl.handle = nullptr;
    m_callback = nullptr;
    m_callbackContext = nullptr;
    QVFlushAPITransactionMsgQueue(0);
    return QV_OK;
}

uint32_t CQVServicesMgr::AsyncNotificationThreadProc(void* param) {
    auto* self = static_cast<CQVServicesMgr*>(param);
    QVThreadCtl& ctl = *self->m_pFingerStateThread;
    ctl.threadId = QVGetCurrentThreadId();
    ctl.state = QV_THREAD_RUNNING;
    while (ctl.state.load() < QV_THREAD_END_NOW) {
        QVThreadMsg* msg = self->m_queues->fingerState->QVGetMsg();
        if (!msg) {
            plat::sleepMs(kIdlePollMs);
            continue;
        }
        QVAPIMsg* event = self->QVCreateAPIMsgFromThreadMsg(msg);
        CQVMsgQueue::QVFreeMsg(msg);
        if (!event) continue;
        if (const QVAPICallback handler = self->m_asyncHandler.load())
            handler(self->m_asyncContext.load(), event);
        else
            self->QVReleaseMessage(event);
    }
    self->m_queues->services->QVPostNewMsg(SVC_SVC_FINGER_THREAD_ENDED, 0, 0, nullptr);
    ctl.state = QV_THREAD_ENDED;
    return 0;
}

bool CQVServicesMgr::QVOnAsyncNotificationThread() const {
    const QVThreadCtl* ctl = m_pFingerStateThread.get();
    return ctl && ctl->threadId.load() == QVGetCurrentThreadId() && ctl->state.load() == QV_THREAD_RUNNING;
}

void CQVServicesMgr::QVStopAsyncNotifications() {
    m_asyncNotification = false;
    QVThreadCtl& ctl = *m_pFingerStateThread;
    if (ctl.state.load() == QV_THREAD_RUNNING) {
        ctl.state = QV_THREAD_END_NOW;
        const CQVClientLock::Released released(m_clientLock);
        while (ctl.state.load() != QV_THREAD_ENDED) plat::sleepMs(kCallbackStopPollMs);
    }
    QVCloseHandle(ctl.handle);
    ctl.handle = nullptr;
    while (QVThreadMsg* msg = m_queues->fingerState->QVGetMsg()) CQVMsgQueue::QVFreeMsg(msg);
}

QVStatus CQVServicesMgr::QVSetAsyncNotificationCallback(QVAPICallback handler, void* context) {
    static constexpr char kOp[] = "QVSetAsyncNotificationCallback";
    if (!m_initialised) return QVNotInitialised(kOp);
    if (QVOnAsyncNotificationThread()) return QVReturn(kOp, QV_FUNCTION_FAILED);  // it cannot stop itself
    if (handler && handler == m_asyncHandler.load() && m_pFingerStateThread->state.load() == QV_THREAD_RUNNING) {
        m_asyncContext = context;
        return QVReturn(kOp, QV_OK);
    }
    QVStopAsyncNotifications();
    m_asyncHandler = handler;
    m_asyncContext = context;
    if (!handler) return QVReturn(kOp, QV_OK);
    if (QVStartThread(AsyncNotificationThreadProc, m_pFingerStateThread.get(), this, kThreadPriority) != 1) {
        m_asyncHandler = nullptr;
        return QVReturn(kOp, QV_FUNCTION_FAILED);
    }
    m_asyncNotification = true;
    return QVReturn(kOp, QV_OK);
}

QVAPIMsg* CQVServicesMgr::QVGetNextMessage() {
    if (!m_initialised) return nullptr;
    while (QVThreadMsg* msg = m_queues->apiCallback->QVGetMsg()) {
        QVAPIMsg* event = QVCreateAPIMsgFromThreadMsg(msg);
        QVFreeCallbackMsg(msg);
        if (event) return event;
    }
    return nullptr;
}

void CQVServicesMgr::QVReleaseMessage(QVAPIMsg* event) {
    if (!event) return;
    switch (event->type) {
        case QV_API_MSG_IMAGE_ITEM: std::free(event->data); break;
        case QV_API_MSG_PDC_CONFIRM:
            // The operations manager frees the confirm record.
            if (m_queues)
                m_queues->control->QVPostNewMsg(API_OPS_PDC_CONFIRM_RESULTS_READY, 0,
                                                reinterpret_cast<uintptr_t>(event->data), nullptr);
            break;
        default:
            if (event->type > QV_API_MSG_PDC_CONFIRM)
                QVETraceFormat(QV_TRACE_SERVICES_MGR, QV_TRACE_WARNING,
                               "CQVServicesMgr::QVReleaseMessage(): Unknown message Type: %u", event->type);
            break;
    }
    std::free(event);
}

namespace {

void flush(CQVMsgQueue* queue, QVMsgNumber number, void (*discard)(QVThreadMsg*)) {
    if (number == 0) {
        while (QVThreadMsg* msg = queue->QVGetMsg()) discard(msg);
        return;
    }
    // Waits a little for each record, so that one just being routed is
    // caught too; the wait that runs out ends the flush.
    for (;;) {
        QVThreadMsg* msg = queue->QVWaitForSpecifiedMsg(number, kFlushPollMs, kFlushLimitMs, false);
        if (!msg) return;
        const bool timedOut = CQVMsgQueue::QVIsTimeOutRecord(msg);
        discard(msg);
        if (timedOut) return;
    }
}

}  // namespace

void CQVServicesMgr::QVFlushAPIResultMsgQueue(QVMsgNumber number) {
    if (!m_queues) return;
    QVETraceFormat(QV_TRACE_SERVICES_MGR, QV_TRACE_WARNING, "%s", "CQVMsgQueue::QVFlushAPIResultMsgQueue(): Enter.");
    flush(m_queues->apiResult.get(), number, QVFreeResultMsg);
    QVETraceFormat(QV_TRACE_SERVICES_MGR, QV_TRACE_WARNING, "%s", "CQVMsgQueue::QVFlushAPIResultMsgQueue(): Exit.");
}

void CQVServicesMgr::QVFlushAPITransactionMsgQueue(QVMsgNumber number) {
    if (!m_queues) return;
    QVETraceFormat(QV_TRACE_SERVICES_MGR, QV_TRACE_WARNING, "%s", "CQVMsgQueue::QVFlushAPITransactionMsgQueue(): Enter.");
    flush(m_queues->apiCallback.get(), number, QVFreeCallbackMsg);
    QVETraceFormat(QV_TRACE_SERVICES_MGR, QV_TRACE_WARNING, "%s", "CQVMsgQueue::QVFlushAPITransactionMsgQueue(): Exit.");
}
