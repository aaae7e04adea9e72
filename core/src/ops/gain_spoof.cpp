// What the operations manager asks of the sensor manager's gain control and
// spoof check: AGC transactions, punts and their budget, and the wait for a
// spoof answer.
#include "core/etrace.h"
#include "core/messages.h"
#include "core/queue/msgqueue.h"
#include "core/ops/opsmgr.h"
#include "plat/clock.h"

void CQVOpsManager::QVBeginAGCTransaction() {
    QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_INFO, "%s",
                   "QVBeginAGCTransaction: Sending OPS_SEN_BEGIN_AGC_TRANSACTION");
    m_pSensorQueue->QVPostNewUniqueMsg(OPS_SEN_BEGIN_AGC_TRANSACTION, 0, 0, nullptr);
}

void CQVOpsManager::QVRequestAGCPunt(const QVImageItem& item) {
    QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_INFO, "QVRequestAGCPunt: *** Saving m_uwAGCPunts = %u",
                   unsigned{item.agcPuntCount});
    m_pSensorQueue->QVPostNewUniqueMsg(OPS_SEN_AGC_PUNT, 0, 0, nullptr);
    m_agcPuntRequested = true;
    m_savedAgcPuntCount = item.agcPuntCount;
}

int32_t CQVOpsManager::QVWaitForAGCPunt(const QVImageItem& item) {
    const uint16_t punts = item.agcPuntCount;
    if (punts > m_savedAgcPuntCount) {
        QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_INFO, "QVWaitForAGCPunt: Returning FALSE, uwAGCPunts = %u",
                       unsigned{punts});
        return 0;
    }
    // A lower count means the count started again: the punt shows as the
    // first frame above the new one.
    if (punts < m_savedAgcPuntCount) m_savedAgcPuntCount = punts;
    QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_INFO, "QVWaitForAGCPunt: Returning TRUE, uwAGCPunts = %u",
                   unsigned{punts});
    return 1;
}

CQVOpsManager::QVPuntStep CQVOpsManager::QVCountMatcherEvaluation(int16_t& evaluations, const QVImageItem& item,
                                                                  bool qualityBelowEarlyOut) {
    ++evaluations;
    if (evaluations < static_cast<int32_t>(m_agcPuntLimit)) return QVPuntStep::Continue;
    if (m_agcPuntRequested) return QVPuntStep::GiveUp;
    if (!qualityBelowEarlyOut) return QVPuntStep::Continue;
    // From -2 the transaction rates the limit plus two frames after the
    // punt before it gives up.
    evaluations = -2;
    QVRequestAGCPunt(item);
    return QVPuntStep::Punted;
}

void CQVOpsManager::QVSpoofCheck(uint32_t sensorFrameNumber) {
    QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_INFO, "%s", "QVSpoofCheck: Sending OPS_SEN_SPOOF_DETECT");
    if (m_pSensorQueue->QVPostNewMsg(OPS_SEN_SPOOF_DETECT, static_cast<int16_t>(m_spoofLevel), sensorFrameNumber,
                                     nullptr) == QV_OK)
        ++m_spoofAnswersOwed;
    m_savedMode = m_mode;
    m_mode = QV_OPS_MODE_SPOOF_CHECK_WAIT;
    m_spoofCheckTick = m_clock.tickCount();
}

bool CQVOpsManager::QVDropStaleSpoofAnswer(const QVThreadMsg* msg) {
    if (msg->number != SEN_OPS_SPOOF_DETECT_RESULT) return false;
    if (m_spoofAnswersOwed > 0) --m_spoofAnswersOwed;
    // An answer to a request whose wait ended already (time-out or abort)
    // would otherwise pass for the answer to the current one.
    if (m_mode == QV_OPS_MODE_SPOOF_CHECK_WAIT && m_spoofAnswersOwed == 0) return false;
    QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_INFO,
                   "QVProcessMessage: Discarding a spoof answer that the current wait did not ask for, %d still owed",
                   int{m_spoofAnswersOwed});
    return true;
}

int32_t CQVOpsManager::QVSpoofCheckWait(QVThreadMsg* msg) {
    if (msg->number == SEN_OPS_SPOOF_DETECT_RESULT) {
        // The handler finishes its transaction from the transaction's own mode.
        const uint16_t transaction = m_savedMode;
        switch (transaction) {
            case QV_OPS_MODE_VERIFY:
            case QV_OPS_MODE_IDENTIFY:
            case QV_OPS_MODE_VALIDATE_ID:
                m_mode = transaction;
                return QVMatch(msg);
            case QV_OPS_MODE_ACQUIRE_IMAGE:
                m_mode = transaction;
                return QVAcquireImage(msg);
            default:
                return 1;
        }
    }
    // Everything else is dropped with its data (the thread frees both).
    if (static_cast<uint32_t>(m_clock.tickCount() - m_spoofCheckTick) <= kQVOpsSpoofAnswerLimitMs) return 1;

    QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_WARNING, "%s",
                   "QVSpoofCheckWait: Transaction timed out waiting for response message");
    QVMsgNumber reply = 0;
    switch (m_savedMode) {
        case QV_OPS_MODE_VERIFY:
            reply = OPS_API_END_VERIFY;
            QVCloseVerifyDatabase();
            break;
        case QV_OPS_MODE_IDENTIFY: reply = OPS_API_END_IDENTIFY; break;
        case QV_OPS_MODE_VALIDATE_ID: reply = OPS_API_END_VALIDATE_ID; break;
        case QV_OPS_MODE_ACQUIRE_IMAGE: reply = OPS_API_END_ACQUIRE_IMAGE; break;
        default: break;
    }
    if (reply != 0) QVPostNewServices(reply, QV_TIMEOUT, 0, nullptr);
    m_mode = QV_OPS_MODE_IDLE;
    QVEndSensorTransaction();
    return 1;
}
