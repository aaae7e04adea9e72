// Every allocation of the heaps, lists and queues made to fail in turn: each
// path reports it the documented way and leaves nothing behind, neither in
// the heap nor in the process (LeakSanitizer, in the sanitizer build).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/heap/qlheap.h"
#include "core/heap/sharedheap.h"
#include "core/heap/sharedlist.h"
#include "core/queue/sharedmsgqueue.h"
#include "trace_capture.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

constexpr uint32_t kSweepTotal = 8192;
constexpr uint32_t kSweepRoot = 16;  // a list root, then a queue root

// A path through the code under test, on a fresh local heap that it must
// leave as it found it; QV_OK when every allocation was served.
using Path = QVStatus (*)(CQVSharedHeap& heap);

QVStatus layAHeap(CQVSharedHeap&) {
    std::vector<uint8_t> memory(1024);
    QLHeap heap;
    const uint32_t free = heap.LMCreate(memory.data(), uint32_t(memory.size()), 8);
    EXPECT_EQ(heap.LMIsValid(), free != 0);
    return free != 0 ? QV_OK : QV_OUT_OF_MEMORY;
}

QVStatus makeALocalHeap(CQVSharedHeap&) {
    CQVSharedHeap local;
    const QVStatus status = local.QVCreateLocalSharedMemory(4096, kSweepRoot, nullptr);
    EXPECT_EQ(local.QVMemory() != nullptr, status == QV_OK);
    return status;
}

QVStatus linkThree(CQVSharedHeap& heap) {
    CQVSharedList list(heap.QVMemory(), &heap);
    std::vector<void*> linked;
    QVStatus status = QV_OK;
    for (int i = 0; i < 3 && status == QV_OK; ++i) {
        void* data = heap.QVLockedAlloc(16);
        if (data && !list.AddTail(data)) heap.QVLockedFree(data);
        else if (data) linked.push_back(data);
        if (linked.size() != std::size_t(i) + 1) status = QV_OUT_OF_MEMORY;
    }
    // A link that failed changed nothing.
    std::vector<void*> seen;
    for (void* at = list.GetHeadPosition(); at;) seen.push_back(list.GetNext(at));
    EXPECT_EQ(seen, linked);
    while (void* data = list.RemoveHead()) heap.QVLockedFree(data);
    return status;
}

QVStatus postThree(CQVSharedHeap& heap) {
    CQVSharedMsgQueue queue(u"QVSweepQueueMutex", static_cast<uint8_t*>(heap.QVMemory()) + 8, &heap);
    int posted = 0;
    QVStatus status = QV_OK;
    for (uint16_t n = 0; n < 3 && status == QV_OK; ++n) {
        void* payload = heap.QVLockedCalloc(1, 8);
        void* record = payload ? heap.QVLockedAlloc(sizeof(QVSharedMsg)) : nullptr;
        if (record) {
            const QVSharedMsg msg{n, 0, 0, heap.LMPtrToOffset(payload)};
            std::memcpy(record, &msg, sizeof msg);
        }
        if (record && queue.QVPostMsg(static_cast<QVSharedMsg*>(record))) {
            ++posted;
            continue;
        }
        heap.QVLockedFree(record);
        heap.QVLockedFree(payload);
        status = QV_OUT_OF_MEMORY;
    }
    int received = 0;
    void* data = nullptr;
    while (QVSharedMsg* msg = queue.QVGetMsg(&data)) {
        QVSharedMsg copy;
        std::memcpy(&copy, msg, sizeof copy);
        EXPECT_EQ(copy.number, received++);
        heap.QVLockedFree(data);
        queue.QVFreeMsg(msg);
    }
    EXPECT_EQ(received, posted);
    return status;
}

TEST(AllocationFailure, EachFailingAllocationIsReportedAndLeavesNothingBehind) {
    const heaptest::TraceCapture traces;  // a refused heap reports; nobody needs to see it here
    struct Case {
        const char* name;
        Path path;
        std::vector<QVStatus> failing;  // what the path may report when an allocation failed
    } cases[] = {
        {"lay a heap: its control record", layAHeap, {QV_OUT_OF_MEMORY}},
        {"local heap: its memory, its control record", makeALocalHeap, {QV_OUT_OF_MEMORY, QV_SHARED_MEMORY_FAILED}},
        {"shared list: data and nodes", linkThree, {QV_OUT_OF_MEMORY}},
        {"shared queue: payloads, records and nodes", postThree, {QV_OUT_OF_MEMORY}},
    };
    for (const auto& c : cases) {
        uint32_t n = 1;
        for (;; ++n) {
            CQVSharedHeap heap;
            ASSERT_EQ(heap.QVCreateLocalSharedMemory(kSweepTotal, kSweepRoot, nullptr), QV_OK);
            const uint32_t fresh = heap.LMCountFreeBytes();
            QLHeapAllocationFault fault(n);
            const QVStatus status = c.path(heap);
            const bool hit = fault.hit();
            if (hit)
                EXPECT_NE(std::find(c.failing.begin(), c.failing.end(), status), c.failing.end())
                    << c.name << ", allocation " << n << " failed: status " << status;
            else
                EXPECT_EQ(status, QV_OK) << c.name << ", " << n - 1 << " allocations served";
            EXPECT_EQ(heap.LMCountFreeBytes(), fresh) << c.name << ", allocation " << n << " failed";
            EXPECT_EQ(heap.LMGetFreeBytes(), fresh) << c.name << ", allocation " << n << " failed";
            if (!hit || n == 100) break;  // every allocation of the path has failed once
        }
        EXPECT_GT(n, 1u) << c.name << " allocates nothing";
        EXPECT_LT(n, 100u) << c.name;
    }
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "a failure path leaked memory";
#endif
}

}  // namespace
