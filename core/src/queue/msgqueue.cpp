#include "core/queue/msgqueue.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plat/clock.h"
#include "plat/log.h"
#include "queue/tuning.h"

namespace {

// Queues of one kind share one recursive mutex of this process, found by
// its name. The table is never destroyed, so that a queue still in use by a
// thread while the process exits never meets a destroyed table.
std::shared_ptr<std::recursive_mutex> sharedMutex(std::u16string_view name) {
    static auto* const lock = new std::mutex;
    static auto* const table = new std::map<std::u16string, std::weak_ptr<std::recursive_mutex>, std::less<>>;
    std::lock_guard guard(*lock);
    std::weak_ptr<std::recursive_mutex>& entry = (*table)[std::u16string(name)];
    auto mutex = entry.lock();
    if (!mutex) {
        mutex = std::make_shared<std::recursive_mutex>();
        entry = mutex;
    }
    return mutex;
}

QVThreadMsg* allocateMsg(QVMsgNumber number, int16_t status, uintptr_t parameter, void* data) {
    for (uint32_t attempt = 0;; ++attempt) {
        if (auto* msg = static_cast<QVThreadMsg*>(std::malloc(sizeof(QVThreadMsg)))) {
            *msg = QVThreadMsg{number, status, parameter, data};
            return msg;
        }
        if (attempt + 1 >= queuetuning::kAllocRetries) break;
        QVSleep(queuetuning::kAllocRetryMs);
    }
    plat::log(plat::kLogModuleServices, plat::kLogCritical, "CQVMsgQueue: Out of memory for a message");
    return nullptr;
}

void freeWithData(QVThreadMsg* msg) {
    std::free(msg->data);
    std::free(msg);
}

void traceNumber(uint32_t level, std::string_view text, QVMsgNumber number) {
    std::string line(text);
    line += std::to_string(number);
    plat::log(plat::kLogModuleServices, level, line);
}

}  // namespace

CQVMsgQueue::CQVMsgQueue(std::u16string_view mutexName) : m_mutex(sharedMutex(mutexName)) {}

CQVMsgQueue::~CQVMsgQueue() = default;

bool CQVMsgQueue::QVLock() {
    if (!m_mutex) return false;
    m_mutex->lock();
    return true;
}

void CQVMsgQueue::QVUnlock() {
    if (m_mutex) m_mutex->unlock();
}

bool CQVMsgQueue::QVPostMsg(QVThreadMsg* msg) {
    if (!msg || !QVLock()) return false;
    const bool ok = AddTail(msg) != nullptr;
    QVUnlock();
    return ok;
}

QVStatus CQVMsgQueue::QVPostNewMsg(QVMsgNumber number, int16_t status, uintptr_t parameter, void* data) {
    if (!m_mutex) return QV_FUNCTION_FAILED;
    QVThreadMsg* msg = allocateMsg(number, status, parameter, data);
    if (!msg) return QV_OUT_OF_MEMORY;
    if (!QVPostMsg(msg)) {
        std::free(msg);
        return QV_OUT_OF_MEMORY;
    }
    return QV_OK;
}

bool CQVMsgQueue::QVPostUniqueMsg(QVThreadMsg* msg) {
    if (!msg || !QVLock()) return false;
    for (QVPtrNode* pos = GetHeadPosition(); pos;) {
        QVPtrNode* node = pos;
        auto* queued = static_cast<QVThreadMsg*>(GetNext(pos));
        if (queued->number == msg->number) {
            RemoveAt(node);
            freeWithData(queued);
        }
    }
    const bool ok = AddTail(msg) != nullptr;
    QVUnlock();
    return ok;
}

QVStatus CQVMsgQueue::QVPostNewUniqueMsg(QVMsgNumber number, int16_t status, uintptr_t parameter, void* data) {
    if (!m_mutex) return QV_FUNCTION_FAILED;
    QVThreadMsg* msg = allocateMsg(number, status, parameter, data);
    if (!msg) return QV_OUT_OF_MEMORY;
    if (!QVPostUniqueMsg(msg)) {
        std::free(msg);
        return QV_OUT_OF_MEMORY;
    }
    return QV_OK;
}

QVThreadMsg* CQVMsgQueue::QVGetMsg() {
    if (!QVLock()) return nullptr;
    auto* msg = static_cast<QVThreadMsg*>(RemoveHead());
    QVUnlock();
    return msg;
}

void CQVMsgQueue::QVFreeMsg(QVThreadMsg* msg) { std::free(msg); }

int32_t CQVMsgQueue::QVFlushMsgs(QVMsgNumber number) {
    if (!QVLock()) return 0;
    int32_t flushed = 0;
    for (QVPtrNode* pos = GetHeadPosition(); pos;) {
        QVPtrNode* node = pos;
        auto* queued = static_cast<QVThreadMsg*>(GetNext(pos));
        if (queued->number == number) {
            RemoveAt(node);
            freeWithData(queued);
            ++flushed;
        }
    }
    QVUnlock();
    return flushed;
}

QVThreadMsg* CQVMsgQueue::removeFirst(QVMsgNumber number, bool discard) {
    // What was passed over is traced and freed after the mutex is released.
    std::vector<QVMsgNumber> passed;
    std::vector<QVThreadMsg*> dropped;
    QVThreadMsg* found = nullptr;
    if (!QVLock()) return nullptr;
    for (QVPtrNode* pos = GetHeadPosition(); pos;) {
        QVPtrNode* node = pos;
        auto* queued = static_cast<QVThreadMsg*>(GetNext(pos));
        if (queued->number == number) {
            RemoveAt(node);
            found = queued;
            break;
        }
        passed.push_back(queued->number);
        if (discard) {
            RemoveAt(node);
            dropped.push_back(queued);
        }
    }
    QVUnlock();
    for (QVMsgNumber other : passed) {
        traceNumber(plat::kLogInfo, "CQVMsgQueue::QVWaitForSpecifiedMsg(): Encountered message - ", other);
        traceNumber(plat::kLogInfo, "CQVMsgQueue::QVWaitForSpecifiedMsg(): while looking for message - ", number);
    }
    for (QVThreadMsg* msg : dropped) freeWithData(msg);
    return found;
}

bool CQVMsgQueue::QVIsTimeOutRecord(const QVThreadMsg* msg) {
    return !msg || (msg->status == QV_FUNCTION_FAILED && msg->parameter == static_cast<uintptr_t>(QV_FUNCTION_FAILED) &&
                    msg->data == nullptr);
}

QVThreadMsg* CQVMsgQueue::QVWaitForSpecifiedMsg(QVMsgNumber number, int32_t intervalMs, int32_t limitMs,
                                                bool discard) {
    // An interval of 0 would never use up the limit.
    const int32_t interval = intervalMs > 0 ? intervalMs : 1;
    for (int32_t remaining = limitMs; remaining > 0; remaining -= interval) {
        if (QVThreadMsg* msg = removeFirst(number, discard)) return msg;
        QVSleep(static_cast<uint32_t>(interval));
    }
    traceNumber(plat::kLogWarning, "CQVMsgQueue::QVWaitForSpecifiedMsg(): Failed to locate the desired message - ",
                number);
    return allocateMsg(number, QV_FUNCTION_FAILED, static_cast<uintptr_t>(QV_FUNCTION_FAILED), nullptr);
}
