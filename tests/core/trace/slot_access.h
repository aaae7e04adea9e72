#pragma once
// A test's own view of one trace slot, as a second viewer would have it:
// the slot heap's free bytes, and control messages posted the way the
// viewer posts them.
#include <cstring>
#include <memory>
#include <string>

#include "core/trace/etrace_slot.h"
#include "core/heap/sharedheap.h"
#include "core/queue/sharedmsgqueue.h"
#include "plat/text.h"

class SlotAccess {
public:
    explicit SlotAccess(int slot = 0) {
        const std::string mutex = QVETraceMutexName(slot);
        ok_ = heap_.QVCreateSharedMemory(QVETraceHeapName(slot).c_str(), kQVSharedEtraceHeapSize,
                                         kQVSharedEtraceHeapRoot, mutex.c_str(), false) == QV_OK;
        if (ok_)
            control_ = std::make_unique<CQVSharedMsgQueue>(plat::toWide(mutex), &root()->controlQueue, &heap_);
    }

    bool ok() const { return ok_ && control_ && control_->QVIsValid(); }
    QVETraceRoot* root() { return static_cast<QVETraceRoot*>(heap_.QVMemory()); }

    uint32_t freeBytes() {
        heap_.QVLockHeap();
        const uint32_t free = heap_.LMGetFreeBytes();
        heap_.QVUnlockHeap();
        return free;
    }

    std::string owner() {
        heap_.QVLockHeap();
        std::string text = QVETraceOwner(*root());
        heap_.QVUnlockHeap();
        return text;
    }

    bool post(uint16_t number, uint16_t value, uint32_t parameter) {
        void* record = heap_.QVLockedCalloc(1, sizeof(QVSharedMsg));
        if (!record) return false;
        const QVSharedMsg msg{number, value, parameter, 0};
        std::memcpy(record, &msg, sizeof msg);
        return control_->QVPostMsg(static_cast<QVSharedMsg*>(record));
    }

private:
    CQVSharedHeap heap_;
    std::unique_ptr<CQVSharedMsgQueue> control_;
    bool ok_ = false;
};
