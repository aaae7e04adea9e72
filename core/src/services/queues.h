#pragma once
// The six queues of a services manager, and the payload rules the services
// manager applies when it throws records away.
#include <memory>

#include "core/queue/msgqueue.h"
#include "core/servicesmgr.h"

struct CQVServicesMgr::Queues {
    std::unique_ptr<CQVMsgQueue> control;
    std::unique_ptr<CQVMsgQueue> sensor;
    std::unique_ptr<CQVMsgQueue> services;
    std::unique_ptr<CQVMsgQueue> apiResult;
    std::unique_ptr<CQVMsgQueue> apiCallback;
    std::unique_ptr<CQVMsgQueue> fingerState;
};

namespace svc {

// Frees a reply of the API result queue with the data it owns.
void QVFreeResultMsg(QVThreadMsg* msg);
// Frees a record of the API callback queue with the image item it owns.
void QVFreeCallbackMsg(QVThreadMsg* msg);
// Frees a record left in the services, control or sensor queue at close,
// with the payloads this manager allocated for it (never the sensor context
// that 2049 and 2050 carry).
void QVFreeStrandedMsg(QVThreadMsg* msg);
// Overwrites a request that held a password before it is freed.
void QVWipe(void* data, std::size_t bytes);

}  // namespace svc
