#pragma once
// What the enrolment tests through the assembled stack share: the client
// events they count and the bounded wait for one.
#include <atomic>

#include "core/apimsg.h"
#include "core/servicesmgr.h"
#include "plat/clock.h"

namespace stacktest {

struct EnrolEvents {
    CQVServicesMgr* manager = nullptr;
    std::atomic<int> placeFinger{0};
    std::atomic<int> nextView{0};
    std::atomic<int> done{0};
    std::atomic<int> timeout{0};
    std::atomic<int> fingerOff{0};
};

inline void OnEnrolEvent(void* context, QVAPIMsg* event) {
    auto* events = static_cast<EnrolEvents*>(context);
    switch (event->type) {
        case QV_API_MSG_PLACE_FINGER: ++events->placeFinger; break;
        case QV_API_MSG_LIFT_AND_REPLACE:
        case QV_API_MSG_CORE_NOT_FOUND: ++events->nextView; break;
        case QV_API_MSG_ENROLL_DONE: ++events->done; break;
        case QV_API_MSG_TIMEOUT: ++events->timeout; break;
        case QV_API_MSG_FINGER_OFF: ++events->fingerOff; break;
        default: break;
    }
    events->manager->QVReleaseMessage(event);
}

// The real sensor thread and board run on the real clock; these bounds only
// make a broken stack fail instead of hanging.
inline bool AwaitCount(const std::atomic<int>& counter, int value) {
    for (int i = 0; i < 2000 && counter.load() < value; ++i) plat::sleepMs(5);
    return counter.load() >= value;
}

}  // namespace stacktest
