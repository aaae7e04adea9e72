#pragma once
// A first-in-first-out queue of QVThreadMsg records between the threads of
// one process. Every operation takes the queue mutex, waiting without limit,
// for the list operation alone, never across a sleep.
//
// Records and their payloads come from the C heap (malloc/free). The thread
// that receives a record owns it and frees it; a post that fails leaves the
// record and its payload with the caller.
//
// Records never cross processes, so neither does the queue mutex: queues of
// the same kind (the same mutex name) share one recursive mutex within the
// process and never contend with other processes. Being no named object, it
// leaves nothing behind however the process ends.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include "core/heap/ptrlist.h"
#include "core/thread/qvthread.h"
#include "core/thread/qvthreadmsg.h"
#include "core/status.h"

// Mutex names of the six queues of a services manager, in creation order.
inline constexpr char16_t kQVControlMsgQueueMutex[] = u"QVControlMsgQueueMutex";
inline constexpr char16_t kQVSensorMsgQueueMutex[] = u"QVSensorMsgQueueMutex";
inline constexpr char16_t kQVServicesMsgQueueMutex[] = u"QVServicesMsgQueueMutex";
inline constexpr char16_t kQVAPIResultMsgQueueMutex[] = u"QVAPIResultMsgQueueMutex";
inline constexpr char16_t kQVAPICallbackMsgQueueMutex[] = u"QVAPICallbackMsgQueueMutex";
inline constexpr char16_t kQVAPIFingerStateMsgQueueMutex[] = u"QVAPIFingerStateMsgQueueMutex";

class CQVMsgQueue : public CQVPtrList {
public:
    explicit CQVMsgQueue(std::u16string_view mutexName);
    // Deletes the nodes; records still queued are not freed (the owner
    // drains the queue first).
    ~CQVMsgQueue() override;

    // False when the mutex could not be had (then nothing else works).
    bool QVIsValid() const { return m_mutex != nullptr; }

    // Appends an existing record; false when it could not be queued.
    bool QVPostMsg(QVThreadMsg* msg);
    // Allocates, fills and appends a record: 0, or -125 (QV_OUT_OF_MEMORY)
    // after the bounded retries, or -127 without a mutex.
    QVStatus QVPostNewMsg(QVMsgNumber number, int16_t status, uintptr_t parameter, void* data);
    // Under one hold of the mutex, frees every queued record of the same
    // number with its payload, then appends `msg` at the tail.
    bool QVPostUniqueMsg(QVThreadMsg* msg);
    QVStatus QVPostNewUniqueMsg(QVMsgNumber number, int16_t status, uintptr_t parameter, void* data);
    // The head record, or null.
    QVThreadMsg* QVGetMsg();
    static void QVFreeMsg(QVThreadMsg* msg);
    // Frees every queued record of `number` with its payload; returns how many.
    // A caller that waits for a reply flushes the reply's number before it
    // posts the request, so a reply that came late for an earlier call that
    // gave up can never answer this one.
    int32_t QVFlushMsgs(QVMsgNumber number);

    // Polls every `intervalMs` for a record of `number` until `limitMs` is
    // used up (counted by the intervals slept, through the platform clock).
    // Returns the record, or on time-out a new record {number, -127, -127,
    // null}; null only when not even that can be allocated. With `discard`
    // set, records of other numbers that it passes are freed with their data;
    // otherwise the queue keeps its order.
    QVThreadMsg* QVWaitForSpecifiedMsg(QVMsgNumber number, int32_t intervalMs, int32_t limitMs, bool discard);
    // Whether `msg` is the record a wait that ran out made (or none at all).
    static bool QVIsTimeOutRecord(const QVThreadMsg* msg);

    bool QVLock();
    void QVUnlock();

private:
    QVThreadMsg* removeFirst(QVMsgNumber number, bool discard);

    std::shared_ptr<std::recursive_mutex> m_mutex;
};
