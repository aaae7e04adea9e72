#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "core/heap/sharedheap.h"
#include "core/heap/sharedlist.h"
#include "core/queue/sharedmsgqueue.h"
#include "plat/named_object.h"
#include "trace_capture.h"

namespace {

constexpr uint32_t kSharedTotal = 65536;
constexpr uint32_t kSharedRoot = 16;
constexpr char kName[] = "QVTestHeap";
constexpr char kMutex[] = "QVTestHeapMutex";
constexpr const char* kNoName = nullptr;

struct SharedHeapTest : ::testing::Test {
    heaptest::TraceCapture traces;
};

TEST_F(SharedHeapTest, RefusedRequestsMapNothing) {
    struct Case { const char* what; QVStatus (*call)(CQVSharedHeap&); } cases[] = {
        {"named heap without mutex", [](CQVSharedHeap& h) { return h.QVCreateSharedMemory(kName, kSharedTotal, kSharedRoot, kNoName, false); }},
        {"named heap with empty mutex", [](CQVSharedHeap& h) { return h.QVCreateSharedMemory(kName, kSharedTotal, kSharedRoot, "", false); }},
        {"wide section name over 259", [](CQVSharedHeap& h) {
             const std::u16string n(260, u'x');
             return h.QVCreateSharedMemory(n.c_str(), kSharedTotal, kSharedRoot, u"M", false); }},
        {"sizes that hold no heap", [](CQVSharedHeap& h) { return h.QVCreateSharedMemory(kName, 20, 16, kMutex, false); }},
    };
    for (const auto& c : cases) {
        CQVSharedHeap heap;
        EXPECT_EQ(c.call(heap), QV_SHARED_MEMORY_FAILED) << c.what;
        EXPECT_EQ(heap.QVMemory(), nullptr) << c.what;
        EXPECT_FALSE(heap.LMIsValid()) << c.what;
        EXPECT_FALSE(std::filesystem::exists(plat::namedObjectPath(plat::ObjectKind::Mapping, kName))) << c.what;
    }
}

TEST_F(SharedHeapTest, SecondCreateOnTheSameObjectFails) {
    CQVSharedHeap heap;
    ASSERT_EQ(heap.QVCreateSharedMemory(kName, kSharedTotal, kSharedRoot, kMutex, false), QV_OK);
    EXPECT_EQ(heap.QVCreateSharedMemory(kName, kSharedTotal, kSharedRoot, kMutex, false), QV_SHARED_MEMORY_FAILED);
    EXPECT_EQ(heap.QVCreateSharedMemory(kNoName, kSharedTotal, kSharedRoot, kNoName, true), QV_SHARED_MEMORY_FAILED);
    EXPECT_NE(heap.QVMemory(), nullptr);
}

TEST_F(SharedHeapTest, SecondOpenerAttachesAtAnotherAddressAndSeesTheSameList) {
    CQVSharedHeap first, second;
    ASSERT_EQ(first.QVCreateSharedMemory(kName, kSharedTotal, kSharedRoot, kMutex, false), QV_OK);
    EXPECT_FALSE(first.QVExisted());
    EXPECT_EQ(traces.count("QVCreateSystemSharedMemory: Successfully allocated heap - (pointer:)"), 1);

    CQVSharedList list(first.LMBase(), &first);
    auto* text = static_cast<char*>(first.QVLockedAlloc(16));
    std::strcpy(text, "first element");
    ASSERT_NE(list.AddTail(text), nullptr);

    ASSERT_EQ(second.QVCreateSharedMemory(u"QVTestHeap", kSharedTotal, kSharedRoot, u"QVTestHeapMutex", false), QV_OK);
    EXPECT_TRUE(second.QVExisted());
    EXPECT_NE(second.QVMemory(), first.QVMemory());
    EXPECT_EQ(second.LMGetFreeBytes(), first.LMGetFreeBytes());
    CQVSharedList seen(second.LMBase(), &second);
    ASSERT_NE(seen.GetHeadData(), nullptr);
    EXPECT_STREQ(static_cast<char*>(seen.GetHeadData()), "first element");
    EXPECT_EQ(seen.GetCount(), 1);
}

TEST_F(SharedHeapTest, NamedHeapIsOpenToTheStackAndItsQueueMutexIsNot) {
    CQVSharedHeap heap;
    ASSERT_EQ(heap.QVCreateSharedMemory(kName, kSharedTotal, kSharedRoot, kMutex, false), QV_OK);
    CQVSharedMsgQueue queue(u"QVTestQueueMutex", heap.LMBase(), &heap);
    namespace fs = std::filesystem;
    const auto mode = [](plat::ObjectKind kind, const char* name) {
        return fs::status(plat::namedObjectPath(kind, name)).permissions() & fs::perms::all;
    };
    const auto stackWide = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write;
    EXPECT_EQ(mode(plat::ObjectKind::Mapping, kName), stackWide);
    EXPECT_EQ(mode(plat::ObjectKind::Mutex, kMutex), stackWide);
    EXPECT_EQ(mode(plat::ObjectKind::Mutex, "QVTestQueueMutex"), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(SharedHeapTest, ExistingSectionWithAnotherSizeIsRefused) {
    CQVSharedHeap first, other;
    ASSERT_EQ(first.QVCreateSharedMemory(kName, kSharedTotal, kSharedRoot, kMutex, false), QV_OK);
    EXPECT_EQ(other.QVCreateSharedMemory(kName, 2 * kSharedTotal, kSharedRoot, kMutex, false), QV_SHARED_MEMORY_FAILED);
    EXPECT_EQ(traces.count("QVCreateSystemSharedMemory: LMAttach return wrong size!"), 1);
    EXPECT_EQ(other.QVCreateSharedMemory(kName, kSharedTotal, 8, kMutex, false), QV_SHARED_MEMORY_FAILED);
    EXPECT_EQ(other.QVMemory(), nullptr);
    EXPECT_FALSE(other.LMIsValid());
}

TEST_F(SharedHeapTest, LocalHeapsWithAndWithoutMutex) {
    for (const char* mutex : {static_cast<const char*>(nullptr), "QVLocalMutex"}) {
        CQVSharedHeap heap;
        ASSERT_EQ(heap.QVCreateSharedMemory(kNoName, kSharedTotal, kSharedRoot, mutex, true), QV_OK);
        EXPECT_TRUE(heap.QVIsLocal());
        EXPECT_TRUE(heap.QVLockHeap());
        void* p = heap.QVLockedCalloc(4, 25);  // recursive under our own hold
        heap.QVUnlockHeap();
        ASSERT_NE(p, nullptr);
        const uint32_t free = heap.LMGetFreeBytes();
        heap.QVLockedFree(p);
        EXPECT_EQ(heap.LMGetFreeBytes(), free + 112);
        heap.QVReleaseSharedMemory();
        EXPECT_FALSE(heap.LMIsValid());
    }
    EXPECT_EQ(traces.count("QVCreateLocalSharedMemory: Successfully allocated heap - (pointer:)"), 2);
}

struct ListTest : SharedHeapTest {
    void SetUp() override { ASSERT_EQ(heap.QVCreateSharedMemory(kNoName, kSharedTotal, kSharedRoot, kNoName, true), QV_OK); }
    char* text(const char* s) {
        auto* p = static_cast<char*>(heap.QVLockedAlloc(uint32_t(std::strlen(s) + 1)));
        std::strcpy(p, s);
        return p;
    }
    std::string contents(CQVSharedList& l) {
        std::string out;
        for (void* pos = l.GetHeadPosition(); pos;) out += static_cast<char*>(l.GetNext(pos)) + std::string(",");
        return out;
    }
    CQVSharedHeap heap;
};

TEST_F(ListTest, LinksWorkBeforeAndAfterTheRoot) {
    // The root sits in a block, and the hole before it takes the nodes:
    // offsets from the root are negative for them.
    void* hole = heap.QVLockedAlloc(200);
    void* root = heap.QVLockedCalloc(1, sizeof(QVSharedListRoot));
    heap.QVLockedFree(hole);
    CQVSharedList list(root, &heap);
    EXPECT_TRUE(list.IsEmpty());
    void* a = list.AddTail(text("a"));
    ASSERT_LT(static_cast<uint8_t*>(a), static_cast<uint8_t*>(root));
    EXPECT_LT(list.PtrToOffset(a), 0);
    void* b = list.AddTail(text("b"));
    list.AddTail(text("c"));
    EXPECT_EQ(contents(list), "a,b,c,");
    list.RemoveAt(b);
    EXPECT_EQ(contents(list), "a,c,");
    EXPECT_STREQ(static_cast<char*>(list.RemoveHead()), "a");
    EXPECT_STREQ(static_cast<char*>(list.RemoveHead()), "c");
    EXPECT_EQ(list.RemoveHead(), nullptr);
    EXPECT_TRUE(list.IsEmpty());
    QVSharedListRoot r;
    std::memcpy(&r, root, sizeof r);
    EXPECT_EQ(r.head, 0);
    EXPECT_EQ(r.tail, 0);
    EXPECT_EQ(list.OffsetToPtr(0), nullptr);
    EXPECT_EQ(list.PtrToOffset(nullptr), 0);
}

TEST_F(ListTest, DataOutsideTheHeapCannotBeLinked) {
    CQVSharedList list(heap.LMBase(), &heap);
    char outside[8] = "x";
    EXPECT_EQ(list.AddTail(outside), nullptr);
    EXPECT_TRUE(list.IsEmpty());
}

TEST_F(ListTest, DamagedLinksAreNotFollowed) {
    CQVSharedList list(heap.LMBase(), &heap);
    auto* node = static_cast<uint8_t*>(list.AddTail(text("a")));
    list.AddTail(text("b"));
    struct Case { const char* what; int32_t head; int32_t nodeNext; } cases[] = {
        {"head far outside", 1 << 30, 0},
        {"head before the heap", -4096, 0},
        {"head on the last bytes", int32_t(kSharedTotal) - 4, 0},
    };
    QVSharedListRoot saved;
    std::memcpy(&saved, heap.LMBase(), sizeof saved);
    for (const auto& c : cases) {
        QVSharedListRoot bad{c.head, saved.tail};
        std::memcpy(heap.LMBase(), &bad, sizeof bad);
        EXPECT_EQ(list.GetHeadData(), nullptr) << c.what;
        EXPECT_EQ(list.GetCount(), 0) << c.what;
        EXPECT_EQ(list.RemoveHead(), nullptr) << c.what;
    }
    std::memcpy(heap.LMBase(), &saved, sizeof saved);
    // A node that links to itself: counting ends.
    const int32_t self = list.PtrToOffset(node);
    std::memcpy(node, &self, 4);
    EXPECT_GT(list.GetCount(), 0);
}

TEST_F(ListTest, SharedQueuePostsAndGetsWithDataAddresses) {
    CQVSharedMsgQueue queue(u"QVTestQueueMutex", heap.LMBase() + 8, &heap);
    ASSERT_TRUE(queue.QVIsValid());
    void* data = reinterpret_cast<void*>(1);
    EXPECT_EQ(queue.QVGetMsg(&data), nullptr);
    EXPECT_EQ(data, nullptr);
    for (uint16_t n : {8192, 8193}) {
        auto* m = static_cast<QVSharedMsg*>(heap.QVLockedAlloc(sizeof(QVSharedMsg)));
        *m = QVSharedMsg{n, 7, 1234, n == 8192 ? heap.LMPtrToOffset(text("payload")) : 0};
        ASSERT_TRUE(queue.QVPostMsg(m));
    }
    QVSharedMsg* first = queue.QVGetMsg(&data);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->number, 8192);
    EXPECT_EQ(first->value, 7);
    EXPECT_EQ(first->parameter, 1234u);
    EXPECT_STREQ(static_cast<char*>(data), "payload");
    EXPECT_EQ(heap.LMPtrToOffset(data), first->dataOffset);  // the record keeps its offset
    queue.QVFreeMsg(first);
    QVSharedMsg* second = queue.QVGetMsg(&data);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(data, nullptr);
    second->dataOffset = 0xFFFFFF00u;  // hostile: outside the heap
    ASSERT_TRUE(queue.QVPostMsg(second));
    ASSERT_EQ(queue.QVGetMsg(&data), second);
    EXPECT_EQ(data, nullptr);
    queue.QVFreeMsg(second);
}

TEST_F(ListTest, QueueRecordAtAnOddOffsetIsReadByBytes) {
    // Another process's list may name a record anywhere in the heap.
    CQVSharedMsgQueue queue(u"QVTestQueueMutex", heap.LMBase() + 8, &heap);
    auto* block = static_cast<uint8_t*>(heap.QVLockedAlloc(sizeof(QVSharedMsg) + 4));
    char* payload = text("odd");
    for (const int shift : {1, 2, 3}) {
        const QVSharedMsg msg{8192, 0, 0, heap.LMPtrToOffset(payload)};
        std::memcpy(block + shift, &msg, sizeof msg);
        CQVSharedList list(heap.LMBase() + 8, &heap);
        ASSERT_NE(list.AddTail(block + shift), nullptr);
        void* data = nullptr;
        EXPECT_EQ(static_cast<void*>(queue.QVGetMsg(&data)), block + shift);
        EXPECT_EQ(data, payload) << shift;
    }
}

TEST_F(SharedHeapTest, QueueOnItsHeapsOwnMutexPostsWithoutDeadlock) {
    CQVSharedHeap heap;
    ASSERT_EQ(heap.QVCreateSharedMemory(kName, kSharedTotal, kSharedRoot, kMutex, false), QV_OK);
    CQVSharedMsgQueue queue(u"QVTestHeapMutex", heap.LMBase(), &heap);
    auto* m = static_cast<QVSharedMsg*>(heap.QVLockedCalloc(1, sizeof(QVSharedMsg)));
    ASSERT_TRUE(queue.QVPostMsg(m));  // takes the same mutex twice
    EXPECT_EQ(queue.QVGetMsg(), m);
    queue.QVFreeMsg(m);
}

}  // namespace
