// The mode handlers and the time limits of the modes.
#include "core/etrace.h"
#include "core/messages.h"
#include "core/queue/msgqueue.h"
#include "core/ops/opsmgr.h"
#include "plat/clock.h"

namespace {

void traceDiscarded(const char* text, const QVThreadMsg* msg) {
    if (CQVETrace* channel = QVGetETrace()) channel->QVETraceMsg(QV_TRACE_OPS_MGR, QV_TRACE_WARNING, text, msg);
}

}  // namespace

// A client request of another mode is answered QV_NOT_AVAILABLE, so that its
// caller learns it at once instead of waiting out its time limit.
int32_t CQVOpsManager::QVIdle(QVThreadMsg* msg) {
    if (QVServeIdleRequest(msg)) return 0;
    switch (msg->number) {
        case SVC_OPS_IMAGE_ITEM:
            QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_INFO, "%s", "QVIdle: Discarding image item in idle mode.");
            return 1;
        case SVC_OPS_FINGER_ON:
        case SVC_OPS_FINGER_OFF:
            return 1;
        case API_OPS_BEGIN_ACQUIRE_IMAGE:
            QVBeginAcquireImage(msg);
            return 0;
        case API_OPS_BEGIN_ENROLL:
            QVBeginEnroll(msg);
            return 0;
        case API_OPS_BEGIN_VERIFY:
            QVBeginVerify(msg);
            return 0;
        case API_OPS_BEGIN_IDENTIFY:
            QVBeginIdentify(msg);
            return 0;
        case API_OPS_BEGIN_VALIDATE_ID:
            QVBeginValidateID(msg);
            return 0;
        default:
            break;
    }
    if (const QVMsgNumber number = QVOpsReplyNumber(msg->number); number != 0) {
        QVFreeMessageData(msg);
        msg->number = number;
        msg->status = QV_NOT_AVAILABLE;
        msg->parameter = 0;
        msg->data = nullptr;
        QVPostServices(msg);
        return 0;
    }
    traceDiscarded("QVIdle: Discarding Unexpected message in idle mode, type = ", msg);
    return 1;
}

// Between enrol views: a finger on resumes the enrolment; everything else is
// dropped. Also called with no record on every empty poll.
int32_t CQVOpsManager::QVWaitForFingerOnMsg(QVThreadMsg* msg) {
    if (msg) {
        if (msg->number == SVC_OPS_FINGER_ON) {
            // The next view starts with the finger: the wait for it is not
            // idleness of the view.
            m_mode = m_savedMode;
            m_inactivityMs = 0;
        }
        QVFreeMessageData(msg);
    }
    if (m_mode == QV_OPS_MODE_WAIT_FOR_FINGER_ON_MSG &&
        static_cast<uint32_t>(m_clock.tickCount() - m_viewRequestTick) > kQVOpsFingerWaitLimitMs) {
        QVPostNewServices(OPS_API_END_ENROLL, QV_TIMEOUT, 0, nullptr);
        m_mode = QV_OPS_MODE_IDLE;
        QVEndSensorTransaction();
        QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_STATE, "%s",
                       "QVWaitForFingerOnMsg: timeout, transitioning to QV_OPS_MODE_IDLE");
    }
    return 1;
}

void CQVOpsManager::QVTimeOut(QVMsgNumber reply, const char* text) {
    QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_WARNING, "%s", text);
    QVFinishOpsTransaction(reply, QV_TIMEOUT, 0, nullptr, nullptr);
}

void CQVOpsManager::QVCheckInactivity() {
    const uint16_t mode = m_mode;
    if (mode == QV_OPS_MODE_WAIT_FOR_FINGER_ON_MSG) {
        QVWaitForFingerOnMsg(nullptr);
        return;
    }
    if (m_inactivityMs <= m_inactivityLimitMs) return;
    const bool spoofWait = mode == QV_OPS_MODE_SPOOF_CHECK_WAIT;
    const uint16_t transaction = spoofWait ? m_savedMode : mode;
    switch (transaction) {
        case QV_OPS_MODE_ENROLL:
            if (!spoofWait) QVTimeOut(OPS_API_END_ENROLL, "MainThreadProc: Sending OPS_API_END_ENROLL, QV_TIMEOUT");
            break;
        case QV_OPS_MODE_VERIFY:
            QVCloseVerifyDatabase();
            QVTimeOut(OPS_API_END_VERIFY, "MainThreadProc: Sending OPS_API_END_VERIFY, QV_TIMEOUT");
            break;
        case QV_OPS_MODE_IDENTIFY:
            QVTimeOut(OPS_API_END_IDENTIFY, "MainThreadProc: Sending OPS_API_END_IDENTIFY, QV_TIMEOUT");
            break;
        case QV_OPS_MODE_VALIDATE_ID:
            QVTimeOut(OPS_API_END_VALIDATE_ID, "MainThreadProc: Sending OPS_API_END_VALIDATE_ID, QV_TIMEOUT");
            break;
        case QV_OPS_MODE_ACQUIRE_IMAGE:
            // An acquisition waits for a usable frame without limit; only
            // its wait for a spoof answer can time out.
            if (spoofWait)
                QVTimeOut(OPS_API_END_ACQUIRE_IMAGE, "MainThreadProc: Sending OPS_API_END_ACQUIRE_IMAGE, QV_TIMEOUT");
            break;
        default:
            break;
    }
}
