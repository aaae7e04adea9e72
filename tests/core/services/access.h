#pragma once
// Reaches the services manager's queues and internal calls from tests.
#include <vector>

#include "core/servicesmgr.h"
#include "services/queues.h"

struct CQVServicesMgrAccess {
    static CQVServicesMgr::Queues& queues(CQVServicesMgr& m) { return *m.m_queues; }
    static void setState(CQVServicesMgr& m, int32_t state) { m.m_transactionState = state; }
    static void setResultPending(CQVServicesMgr& m, bool pending) { m.m_resultPending = pending; }
    static bool resultPending(CQVServicesMgr& m) { return m.m_resultPending.load(); }
    static bool hasSensorContext(CQVServicesMgr& m) { return m.m_pSensorContext != nullptr; }
    static QVStatus destroyCallbackThread(CQVServicesMgr& m) { return m.QVDestroyAPITransactionCallbackThread(); }
    static std::atomic<int32_t>& callbackThreadState(CQVServicesMgr& m) { return m.m_pCallbackThread->state; }
    static QVThreadMsg* transact(CQVServicesMgr& m, QVMsgNumber request, int16_t status, void* data, QVMsgNumber reply) {
        return m.QVTransact(m.m_queues->services.get(), request, status, 0, data, reply, 5, 1500);
    }
};

namespace svctest {

// The numbers of the records in a queue, head first.
inline std::vector<QVMsgNumber> numbersIn(CQVMsgQueue& queue) {
    std::vector<QVMsgNumber> numbers;
    queue.QVLock();
    for (QVPtrNode* pos = queue.GetHeadPosition(); pos;)
        numbers.push_back(static_cast<QVThreadMsg*>(queue.GetNext(pos))->number);
    queue.QVUnlock();
    return numbers;
}

}  // namespace svctest
