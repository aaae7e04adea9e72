// Two processes share one heap, list and queue, each mapping it at its own
// address; a creator that dies while laying the heap, and a heap that every
// process has left, both leave a heap the next process can use.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "core/heap/sharedheap.h"
#include "core/heap/sharedlist.h"
#include "core/queue/sharedmsgqueue.h"
#include "plat/clock.h"
#include "shared_peer.h"
#include "testsupport/child.h"
#include "testsupport/sandbox.h"
#include "heap_image.h"
#include "trace_capture.h"

namespace {

using namespace peertest;

QVStatus createTestHeap(CQVSharedHeap& heap) { return heap.QVCreateSharedMemory(kHeap, kTotal, kRoot, kMutex, false); }

uint32_t freshFreeBytes() {
    std::vector<uint8_t> memory(kTotal);
    QLHeap heap;
    return heap.LMCreate(memory.data(), kTotal, kRoot);
}

TEST(SharedHeapProcesses, OnePostsTheOtherReceives) {
    heaptest::TraceCapture quiet;
    CQVSharedHeap heap;
    ASSERT_EQ(createTestHeap(heap), QV_OK);
    ASSERT_FALSE(heap.QVExisted());
    CQVSharedList list(heap.LMBase() + kListRoot, &heap);
    CQVSharedMsgQueue queue(kQueueMutex, heap.LMBase() + kQueueRoot, &heap);
    auto* text = static_cast<char*>(heap.QVLockedAlloc(sizeof kParentText));
    std::strcpy(text, kParentText);
    heap.QVLockHeap();
    ASSERT_NE(list.AddTail(text), nullptr);
    heap.QVUnlockHeap();

    testsupport::Child child(SHARED_PEER, {"peer", std::to_string(heap.LMGetFreeBytes())});
    ASSERT_EQ(child.wait(), 0);

    void* data = nullptr;
    QVSharedMsg* msg = queue.QVGetMsg(&data);
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(msg->number, kReplyNumber);
    EXPECT_EQ(msg->value, 7);
    EXPECT_EQ(msg->parameter, 1234u);
    ASSERT_NE(data, nullptr);
    const std::string reply(static_cast<char*>(data));
    ASSERT_EQ(reply.rfind(kReplyPrefix, 0), 0u) << reply;
    char ours[32];
    std::snprintf(ours, sizeof ours, "%p", heap.QVMemory());
    EXPECT_NE(reply.substr(std::strlen(kReplyPrefix)), ours) << "both processes mapped the heap at one address";
    heap.QVLockedFree(data);
    queue.QVFreeMsg(msg);
    EXPECT_EQ(queue.QVGetMsg(), nullptr);
}

TEST(SharedHeapProcesses, HeapIsLaidAfreshOnceEveryProcessHasLeft) {
    heaptest::TraceCapture quiet;
    testsupport::Child child(SHARED_PEER, {"lay-and-leave"});
    ASSERT_EQ(child.wait(), 0);
    CQVSharedHeap heap;
    ASSERT_EQ(createTestHeap(heap), QV_OK);
    EXPECT_FALSE(heap.QVExisted());
    EXPECT_EQ(heap.LMGetFreeBytes(), freshFreeBytes());
    for (uint32_t i = 0; i < kRoot; ++i) EXPECT_EQ(heap.LMBase()[i], 0) << i;
}

TEST(SharedHeapProcesses, CreatorKilledWhileLayingLeavesAUsableHeap) {
    heaptest::TraceCapture quiet;
    const std::string ready = testsupport::sandboxDir() + "/laying";
    testsupport::Child creator(SHARED_PEER, {"die-laying", ready});
    for (int i = 0; i < 1000 && !std::filesystem::exists(ready); ++i) plat::systemClock().sleep(10);
    ASSERT_TRUE(std::filesystem::exists(ready));

    // This process starts its create while the creator holds the heap mutex.
    QVStatus status = QV_FUNCTION_FAILED;
    CQVSharedHeap heap;
    std::thread opener([&] { status = createTestHeap(heap); });
    plat::systemClock().sleep(50);
    creator.kill(SIGKILL);
    EXPECT_NE(creator.wait(), 0);
    opener.join();

    ASSERT_EQ(status, QV_OK);
    // Whether the dying creator still held its section or not, the heap is new.
    EXPECT_EQ(heap.LMGetFreeBytes(), freshFreeBytes());
    void* p = heap.QVLockedAlloc(1000);
    ASSERT_NE(p, nullptr);
    heap.QVLockedFree(p);
    EXPECT_EQ(heap.LMCountFreeBytes(), heap.LMGetFreeBytes());
}

// A writer that died holding the heap mutex of a heap that live processes
// hold leaves that heap as it was: an opener that cannot attach to it is
// refused, and lays nothing over the others' records.
TEST(SharedHeapProcesses, ALiveHeapThatADyingWriterDamagedIsNeverLaidAfresh) {
    heaptest::TraceCapture quiet;
    CQVSharedHeap held;
    ASSERT_EQ(createTestHeap(held), QV_OK);
    std::memset(held.LMBase(), 0x11, kRoot);
    const std::string ready = testsupport::sandboxDir() + "/damaging";
    testsupport::Child writer(SHARED_PEER, {"die-damaging", ready});
    for (int i = 0; i < 1000 && !std::filesystem::exists(ready); ++i) plat::systemClock().sleep(10);
    ASSERT_TRUE(std::filesystem::exists(ready));
    writer.kill(SIGKILL);
    EXPECT_NE(writer.wait(), 0);

    CQVSharedHeap opener;
    EXPECT_EQ(createTestHeap(opener), QV_SHARED_MEMORY_FAILED);
    for (uint32_t i = 0; i < kRoot; ++i) EXPECT_EQ(held.LMBase()[i], 0x11) << i;
    EXPECT_EQ(held.LMBase()[kRoot], 0x5A) << "the damage stays for the holders to see";
}

TEST(SharedHeapProcesses, ConcurrentAllocationsFromSeveralProcessesNeverOverlap) {
    heaptest::TraceCapture quiet;
    CQVSharedHeap heap;
    ASSERT_EQ(createTestHeap(heap), QV_OK);
    testsupport::Child first(SHARED_PEER, {"churn", "1"});
    testsupport::Child second(SHARED_PEER, {"churn", "2"});
    EXPECT_EQ(churn(heap, 3, kChurnRounds), 0);
    EXPECT_EQ(first.wait(), 0);
    EXPECT_EQ(second.wait(), 0);

    // Everything was given back, and the chain is whole.
    std::string error;
    heap.QVLockHeap();
    const auto blocks = heaptest::walk(heap.LMBase(), kTotal, kRoot, error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(heaptest::freeSum(blocks), heap.LMGetFreeBytes());
    EXPECT_EQ(heap.LMGetLargestFreeBlock(), freshFreeBytes());
    heap.QVUnlockHeap();
}

}  // namespace
