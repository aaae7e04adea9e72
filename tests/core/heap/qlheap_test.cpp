#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "core/heap/qlheap.h"
#include "heap_image.h"
#include "trace_capture.h"

using heaptest::readBlock;
using heaptest::readU32;
using heaptest::walk;

namespace {

constexpr uint32_t kMiB = 1048576;

struct HeapFixture : ::testing::Test {
    explicit HeapFixture(uint32_t total = 4096, uint32_t root = 8) : memory(total, 0xAA), total(total), root(root) {}
    void SetUp() override { ASSERT_NE(heap.LMCreate(memory.data(), total, root), 0u); }

    uint8_t* base() { return memory.data(); }
    uint32_t offsetOf(const void* user) { return uint32_t(static_cast<const uint8_t*>(user) - base()) - 12; }
    heaptest::Block blockOf(const void* user) { return readBlock(base(), offsetOf(user)); }
    std::vector<heaptest::Block> chain() {
        std::string error;
        auto blocks = walk(base(), total, root, error);
        EXPECT_EQ(error, "");
        return blocks;
    }

    std::vector<uint8_t> memory;
    uint32_t total, root;
    QLHeap heap;
    heaptest::TraceCapture traces;
};

TEST(QLHeapCreate, NewMegabyteHeapHasControlBlockThenOneFreeBlock) {
    std::vector<uint8_t> memory(kMiB, 0xAA);
    QLHeap heap;
    EXPECT_EQ(heap.LMCreate(memory.data(), kMiB, 8), 1048540u);
    std::string error;
    auto blocks = walk(memory.data(), kMiB, 8, error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].offset, 8u);
    EXPECT_EQ(blocks[0].size, 28);
    EXPECT_EQ(blocks[0].type, 2);
    EXPECT_EQ(blocks[1].offset, 36u);
    EXPECT_EQ(blocks[1].size, 1048540);
    EXPECT_EQ(blocks[1].next, 0);
    // Control record {16, T, R, free bytes} and the zeroed root area.
    EXPECT_EQ(readU32(&memory[20]), 16u);
    EXPECT_EQ(readU32(&memory[24]), kMiB);
    EXPECT_EQ(readU32(&memory[28]), 8u);
    EXPECT_EQ(readU32(&memory[32]), 1048540u);
    EXPECT_EQ(memory[0] | memory[7], 0);
    EXPECT_EQ(heap.LMGetFreeBytes(), heap.LMCountFreeBytes());
}

TEST(QLHeapCreate, RefusesMemoryThatCannotHoldAHeap) {
    std::vector<uint8_t> memory(256);
    struct Case { void* mem; uint32_t total, root; bool ok; } cases[] = {
        {nullptr, 256, 8, false},
        {memory.data(), 0, 0, false},
        {memory.data(), 8 + 43, 8, false},  // no room for control block plus a free remainder
        {memory.data(), 8 + 44, 8, true},
        {memory.data(), 256, 6, false},     // a root size that misaligns every block
        {memory.data(), 254, 8, false},
    };
    for (const Case& c : cases) {
        QLHeap heap;
        EXPECT_EQ(heap.LMCreate(c.mem, c.total, c.root) != 0, c.ok) << c.total << "/" << c.root;
        EXPECT_EQ(heap.LMIsValid(), c.ok);
    }
}

TEST_F(HeapFixture, BlockSizeIsRequestRoundedToFourPlusHeader) {
    struct Case { uint32_t bytes; int32_t block; } cases[] = {{0, 16}, {1, 16}, {4, 16}, {5, 20}, {13, 28}, {100, 112}};
    for (const Case& c : cases) {
        void* p = heap.LMAlloc(c.bytes);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(blockOf(p).size, c.block) << c.bytes;
        EXPECT_EQ(blockOf(p).type, 1);
        EXPECT_EQ(heap.LMValidatePointer(p), QV_OK);
    }
    EXPECT_EQ(heaptest::freeSum(chain()), heap.LMGetFreeBytes());
}

TEST_F(HeapFixture, OversizedAndOverflowingRequestsFail) {
    const uint32_t freeBefore = heap.LMGetFreeBytes();
    EXPECT_EQ(heap.LMAlloc(std::numeric_limits<uint32_t>::max()), nullptr);
    EXPECT_EQ(heap.LMAlloc(std::numeric_limits<uint32_t>::max() - 2), nullptr);  // would wrap when rounded
    EXPECT_EQ(heap.LMAlloc(total), nullptr);
    EXPECT_EQ(heap.LMCalloc(65536, 65536), nullptr);  // count x size wraps 32 bits
    EXPECT_EQ(heap.LMGetFreeBytes(), freeBefore);
    chain();
}

TEST_F(HeapFixture, CallocZeroesItsBlock) {
    void* p = heap.LMAlloc(40);
    std::memset(p, 0x5C, 40);
    heap.LMFree(p);
    auto* q = static_cast<uint8_t*>(heap.LMCalloc(5, 8));
    ASSERT_EQ(q, p);  // exact fit reuses the block
    for (int i = 0; i < 40; ++i) EXPECT_EQ(q[i], 0) << i;
}

TEST_F(HeapFixture, FreedNeighboursStayApartUntilAnAllocationMergesThem) {
    void* a = heap.LMAlloc(100);
    void* b = heap.LMAlloc(100);
    void* c = heap.LMAlloc(100);
    heap.LMFree(a);
    heap.LMFree(b);
    EXPECT_EQ(blockOf(a).type, 0);
    EXPECT_EQ(blockOf(a).size, 112);
    EXPECT_EQ(blockOf(b).type, 0);
    ASSERT_NE(heap.LMAlloc(200), nullptr);  // no exact fit: the search walks over a and b
    EXPECT_EQ(blockOf(a).size, 224);
    EXPECT_EQ(blockOf(a).type, 0);
    EXPECT_EQ(blockOf(c).type, 1);
    EXPECT_EQ(heaptest::freeSum(chain()), heap.LMGetFreeBytes());
}

// One free block of 40 bytes in a full heap: which requests it serves.
TEST(QLHeapFit, BlockIsTakenWhenExactOrLeavingRoomForAHeader) {
    struct Case { uint32_t bytes; bool served; } cases[] = {
        {28, true},   // needs 40: exact fit
        {20, false},  // needs 32: 8 bytes too many, passed over
        {24, false},  // needs 36: 4 too many
        {12, true},   // needs 24: leaves 16, split
        {32, false},  // needs 44: too large
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> memory(1024);
        QLHeap heap;
        ASSERT_NE(heap.LMCreate(memory.data(), 1024, 0), 0u);
        void* hole = heap.LMAlloc(28);
        ASSERT_NE(heap.LMAlloc(heap.LMGetFreeBytes() - 12), nullptr);  // takes the rest exactly
        heap.LMFree(hole);
        ASSERT_EQ(heap.LMGetFreeBytes(), 40u);
        EXPECT_EQ(heap.LMAlloc(c.bytes) != nullptr, c.served) << c.bytes;
    }
}

TEST_F(HeapFixture, DoubleFreeIsTracedAndChangesNothing) {
    void* p = heap.LMAlloc(32);
    heap.LMFree(p);
    const std::vector<uint8_t> image = memory;
    traces.clear();
    heap.LMFree(p);
    EXPECT_EQ(traces.count("QLHeap: Invalid block type"), 1);
    EXPECT_EQ(memory, image);
}

TEST_F(HeapFixture, FreeOfAForgedHeaderInsideDataChangesNothing) {
    auto* p = static_cast<uint8_t*>(heap.LMAlloc(64));
    // A header that passes every check of its own, inside p's data.
    const int32_t fake[2] = {20, 20};
    std::memcpy(p + 8, fake, 8);
    const int16_t used = 1;
    std::memcpy(p + 16, &used, 2);
    const int16_t sum = heaptest::sumOfWords(p + 8);
    std::memcpy(p + 18, &sum, 2);
    const std::vector<uint8_t> image = memory;
    heap.LMFree(p + 20);
    EXPECT_EQ(memory, image);
    EXPECT_EQ(traces.count("QLHeap: Invalid block pointer"), 1);
}

TEST_F(HeapFixture, FreeWithWrongChecksumIsTracedAndGoesOn) {
    void* p = heap.LMAlloc(32);
    memory[offsetOf(p) + 10] ^= 0x01;
    const uint32_t freeBefore = heap.LMGetFreeBytes();
    heap.LMFree(p);
    EXPECT_EQ(traces.count("QLHeap: Invalid block checksum"), 1);
    EXPECT_EQ(blockOf(p).type, 0);
    EXPECT_EQ(heap.LMGetFreeBytes(), freeBefore + 44);
    chain();  // the free resealed the header
}

TEST_F(HeapFixture, StaleChecksumIsReportedOnceAndResealed) {
    // A used block that every later walk passes, its writer killed before
    // the checksum.
    void* stale = heap.LMAlloc(32);
    heap.LMAlloc(32);
    memory[offsetOf(stale) + 10] ^= 0x01;
    traces.clear();
    for (int i = 0; i < 5; ++i) heap.LMFree(heap.LMAlloc(64));
    EXPECT_EQ(traces.count("QLHeap: Invalid block checksum"), 1);
    EXPECT_EQ(blockOf(stale).type, 1);
    chain();
}

TEST_F(HeapFixture, ValidatorNamesEachDamage) {
    struct Case { const char* what; uint32_t field; int32_t value; QVStatus status; const char* trace; } cases[] = {
        {"type", 8, 7, QV_INVALID_HEAP_BLOCK, "QLHeap: Invalid block type"},
        {"short next", 0, 12, QV_INVALID_HEAP_BLOCK, "QLHeap: Invalid block offset"},
        {"negative next", 0, -48, QV_INVALID_HEAP_BLOCK, "QLHeap: Invalid block offset"},
        {"next past the end", 0, 1 << 20, QV_INVALID_HEAP_BLOCK, "QLHeap: Invalid block offset"},
        {"size of a bare header", 4, 12, QV_INVALID_HEAP_BLOCK, "QLHeap: Invalid block size"},
        {"size past the end", 4, 1 << 20, QV_INVALID_HEAP_BLOCK, "QLHeap: Invalid block size"},
        {"next differs from size", 0, 52, QV_INVALID_HEAP_BLOCK, "QLHeap: Invalid block size or offset"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> mem(4096);
        QLHeap h;
        ASSERT_NE(h.LMCreate(mem.data(), 4096, 8), 0u);
        auto* p = static_cast<uint8_t*>(h.LMAlloc(36));  // block of 48
        h.LMAlloc(8);
        if (c.field == 8) {
            const int16_t v = int16_t(c.value);
            std::memcpy(p - 12 + 8, &v, 2);
        } else {
            std::memcpy(p - 12 + c.field, &c.value, 4);
        }
        traces.clear();
        EXPECT_EQ(h.LMValidatePointer(p), c.status) << c.what;
        EXPECT_EQ(traces.count(std::string(c.trace) + " 0x"), 1) << c.what;
        const std::vector<uint8_t> image = mem;
        h.LMFree(p);
        EXPECT_EQ(mem, image) << c.what << ": a damaged block must not be freed";
    }
}

TEST_F(HeapFixture, PointersOutsideTheChainAreBadPointers) {
    EXPECT_EQ(heap.LMValidatePointer(nullptr), QV_NULL_POINTER);
    EXPECT_EQ(heap.LMValidateBlock(base() + 4), QV_NULL_POINTER);  // in the root area
    EXPECT_EQ(heap.LMValidateBlock(base() + total), QV_NULL_POINTER);
    EXPECT_EQ(heap.LMValidateBlock(base() + total - 4), QV_NULL_POINTER);  // header would cross the end
    EXPECT_EQ(traces.count("QLHeap: Bad pointer 0x"), 3);
    int elsewhere = 0;
    EXPECT_EQ(heap.LMValidatePointer(&elsewhere), QV_NULL_POINTER);
}

TEST_F(HeapFixture, UsedSizeEndsAfterTheLastFreeHeaderRoundedTo16) {
    // Control block 8..36; a block of 964 bytes puts the last free block at 1000.
    void* p = heap.LMAlloc(952);
    ASSERT_EQ(offsetOf(p), 36u);
    EXPECT_EQ(heap.LMGetUsedSize(), 1024u);
    heap.LMAlloc(heap.LMGetFreeBytes() - 12);
    EXPECT_EQ(heap.LMGetUsedSize(), total);  // last block in use
}

TEST_F(HeapFixture, LargestFreeBlockMergesRuns) {
    std::vector<void*> blocks;
    for (int i = 0; i < 4; ++i) blocks.push_back(heap.LMAlloc(100));
    void* tail = heap.LMAlloc(heap.LMGetFreeBytes() - 12);
    ASSERT_NE(tail, nullptr);
    for (void* b : blocks) heap.LMFree(b);
    EXPECT_EQ(heap.LMGetLargestFreeBlock(), 448u);
    EXPECT_EQ(chain().size(), 3u);  // control, one merged run, tail
}

TEST(QLHeapGrow, StretchesTheLastBlockAndRecounts) {
    std::vector<uint8_t> memory(8192);
    QLHeap heap;
    const uint32_t free0 = heap.LMCreate(memory.data(), 4096, 8);
    heap.LMGrow(8192);
    EXPECT_EQ(heap.LMGetFreeBytes(), free0 + 4096);
    EXPECT_EQ(readU32(&memory[24]), 8192u);
    std::string error;
    EXPECT_EQ(walk(memory.data(), 8192, 8, error).size(), 2u);
    EXPECT_EQ(error, "");
    heap.LMGrow(4096);  // never shrinks
    EXPECT_EQ(heap.LMTotalSize(), 8192u);
}

TEST(QLHeapAttach, NeedsTheSameRootSizeAndASoundControlBlock) {
    std::vector<uint8_t> memory(4096);
    QLHeap creator;
    ASSERT_NE(creator.LMCreate(memory.data(), 4096, 16), 0u);
    struct Case { uint32_t root; uint32_t memorySize; uint32_t expect; } cases[] = {
        {16, 4096, 4096}, {8, 4096, 0}, {20, 4096, 0}, {16, 2048, 0},
    };
    for (const Case& c : cases) {
        QLHeap other;
        EXPECT_EQ(other.LMAttach(memory.data(), c.root, c.memorySize), c.expect) << c.root << "/" << c.memorySize;
    }
    std::vector<uint8_t> empty(4096);
    QLHeap none;
    EXPECT_EQ(none.LMAttach(empty.data(), 16), 0u);
    EXPECT_FALSE(none.LMIsValid());
}

TEST_F(HeapFixture, OffsetsRoundTripAndRefuseOutsiders) {
    void* p = heap.LMAlloc(20);
    const uint32_t off = heap.LMPtrToOffset(p);
    EXPECT_EQ(off, offsetOf(p) + 12 - root);
    EXPECT_EQ(heap.LMOffsetToPtr(off), p);
    EXPECT_EQ(heap.LMPtrToOffset(nullptr), 0u);
    EXPECT_EQ(heap.LMOffsetToPtr(0), nullptr);
    EXPECT_EQ(heap.LMOffsetToPtr(total), nullptr);
    int elsewhere = 0;
    EXPECT_EQ(heap.LMPtrToOffset(&elsewhere), 0u);
}

}  // namespace
