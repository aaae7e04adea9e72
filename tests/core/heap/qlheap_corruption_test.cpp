// Damaged or hostile heap images (flipped bytes, lengths that point outside)
// must never make the heap read or write outside its memory. The heap sits
// between two inaccessible guard pages, so a stray access faults at once.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/heap/qlheap.h"
#include "heap_image.h"
#include "trace_capture.h"

namespace {

class GuardedMemory {
public:
    explicit GuardedMemory(size_t pages) : page_(size_t(sysconf(_SC_PAGESIZE))), size_(pages * page_) {
        void* m = mmap(nullptr, size_ + 2 * page_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) return;
        region_ = static_cast<uint8_t*>(m);
        if (mprotect(region_ + page_, size_, PROT_READ | PROT_WRITE) != 0) {
            munmap(region_, size_ + 2 * page_);
            region_ = nullptr;
        }
    }
    ~GuardedMemory() {
        if (region_) munmap(region_, size_ + 2 * page_);
    }
    uint8_t* data() const { return region_ ? region_ + page_ : nullptr; }
    uint32_t size() const { return uint32_t(size_); }

private:
    size_t page_, size_;
    uint8_t* region_ = nullptr;
};

constexpr uint32_t kCorruptRoot = 8;

// Values that make a length point outside, backwards, or nowhere.
int32_t hostileValue(std::mt19937& rng, uint32_t total, uint32_t at) {
    const int32_t choices[] = {0, 1, 12, 13, -1, -12, INT32_MIN, INT32_MAX, int32_t(total),
                               int32_t(total - at), int32_t(total - at + 4), int32_t(total - at - 4),
                               int32_t(rng())};
    return choices[rng() % std::size(choices)];
}

void corrupt(std::mt19937& rng, uint8_t* base, uint32_t total) {
    if (rng() % 2 == 0) {
        for (uint32_t k = 1 + rng() % 8; k > 0; --k) base[kCorruptRoot + rng() % (total - kCorruptRoot)] ^= uint8_t(1 + rng() % 255);
        return;
    }
    std::string error;
    auto blocks = heaptest::walk(base, total, kCorruptRoot, error);
    if (blocks.empty()) return;
    const auto& b = blocks[rng() % blocks.size()];
    const int32_t v = hostileValue(rng, total, b.offset);
    const uint32_t field = rng() % 4;  // next, size, type, or the control record's total
    if (field == 2) {
        std::memcpy(base + b.offset + 8, &v, 2);
    } else if (field == 3) {
        std::memcpy(base + kCorruptRoot + 12 + 4, &v, 4);
    } else {
        std::memcpy(base + b.offset + 4 * field, &v, 4);
    }
    if (rng() % 2) {  // reseal, so that only the bounds checks stand in the way
        const int16_t sum = heaptest::sumOfWords(base + b.offset);
        std::memcpy(base + b.offset + 10, &sum, 2);
    }
}

TEST(QLHeapCorruption, DamagedImagesNeverLeadOutsideTheHeap) {
    GuardedMemory memory(4);
    ASSERT_NE(memory.data(), nullptr);
    uint8_t* base = memory.data();
    const uint32_t total = memory.size();
    heaptest::TraceCapture quiet;
    std::mt19937 rng(2024);

    for (int round = 0; round < 600; ++round) {
        QLHeap heap;
        ASSERT_NE(heap.LMCreate(base, total, kCorruptRoot), 0u);
        std::vector<uint8_t*> live;
        for (int i = 0; i < 40; ++i) {
            if (auto* p = static_cast<uint8_t*>(heap.LMAlloc(rng() % 400))) live.push_back(p);
            if (!live.empty() && rng() % 3 == 0) {
                heap.LMFree(live.back());
                live.pop_back();
            }
        }
        corrupt(rng, base, total);

        // Re-attaching a damaged image either refuses it or bounds it.
        QLHeap reader;
        const uint32_t attached = reader.LMAttach(base, kCorruptRoot, total);
        EXPECT_LE(attached, total);
        QLHeap& h = attached ? reader : heap;

        for (int i = 0; i < 30; ++i) {
            const uint32_t bytes = rng() % 600;
            auto* p = static_cast<uint8_t*>(rng() % 2 ? h.LMAlloc(bytes) : h.LMCalloc(1, bytes));
            if (p) {
                ASSERT_GE(p, base + kCorruptRoot + 12);
                ASSERT_LE(p + bytes, base + total);
                std::memset(p, 0x77, bytes);  // a block that reached a guard page faults here
                live.push_back(p);
            }
            if (!live.empty() && rng() % 2) {
                const size_t k = rng() % live.size();
                h.LMFree(live[k]);
                live.erase(live.begin() + long(k));
            }
            h.LMFree(base + rng() % total);  // a pointer anywhere into the heap
        }
        h.LMGetUsedSize();
        h.LMGetLargestFreeBlock();
        h.LMCountFreeBytes();
    }
}

// The last block claims to reach past the end of the heap: no allocation
// may hand out memory beyond it, whatever it asks for.
TEST(QLHeapCorruption, LengthsPointingOutsideAreRefused) {
    GuardedMemory memory(2);
    ASSERT_NE(memory.data(), nullptr);
    uint8_t* base = memory.data();
    const uint32_t total = memory.size();
    heaptest::TraceCapture quiet;
    struct Case { uint32_t field; int32_t value; } cases[] = {
        {4, 4}, {4, 4096}, {4, INT32_MAX}, {0, 4}, {0, -4096}, {0, INT32_MAX},
    };
    for (const Case& c : cases) {
        for (uint32_t bytes : {4u, 1000u, total / 2, total - 160, total - 100}) {
            QLHeap heap;
            ASSERT_NE(heap.LMCreate(base, total, kCorruptRoot), 0u);
            heap.LMAlloc(100);
            std::string error;
            auto blocks = heaptest::walk(base, total, kCorruptRoot, error);
            ASSERT_FALSE(blocks.empty());
            const uint32_t last = blocks.back().offset;
            int32_t v;
            std::memcpy(&v, base + last + c.field, 4);
            v = int32_t(uint32_t(v) + uint32_t(c.value));  // wraps on purpose
            std::memcpy(base + last + c.field, &v, 4);
            const int16_t sum = heaptest::sumOfWords(base + last);
            std::memcpy(base + last + 10, &sum, 2);

            if (auto* p = static_cast<uint8_t*>(heap.LMAlloc(bytes))) {
                ASSERT_LE(p + bytes, base + total) << c.field << "+" << c.value << ": " << bytes;
                std::memset(p, 0x33, bytes);
            }
            EXPECT_LE(heap.LMGetLargestFreeBlock(), total);
            EXPECT_LE(heap.LMCountFreeBytes(), total);
            EXPECT_LE(heap.LMGetUsedSize(), total);
        }
    }
}

}  // namespace
