// Random alloc/calloc/free sequences against a model of the live blocks,
// with the whole image checked after every step.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "core/heap/qlheap.h"
#include "heap_image.h"

namespace {

constexpr uint32_t kTotal = 65536;
constexpr uint32_t kRoot = 16;

struct Live {
    uint32_t bytes;
    uint8_t fill;
};

class HeapModel {
public:
    HeapModel(std::vector<uint8_t>& memory, QLHeap& heap) : memory_(memory), heap_(heap) {}

    // One random operation; returns the user offset it produced or freed (or 0).
    uint32_t step(std::mt19937& rng) {
        const uint32_t op = rng() % 100;
        if (op < 55 || live_.empty()) {
            const uint32_t bytes = rng() % 8 == 0 ? rng() % 4000 : rng() % 300;
            const bool zeroed = op % 5 == 0;
            auto* p = static_cast<uint8_t*>(zeroed ? heap_.LMCalloc(1, bytes) : heap_.LMAlloc(bytes));
            if (!p) {
                expectNoFit(bytes);
                return 0;
            }
            const uint32_t off = uint32_t(p - memory_.data());
            EXPECT_EQ(live_.count(off), 0u);
            if (zeroed) {
                for (uint32_t i = 0; i < bytes; ++i) EXPECT_EQ(p[i], 0);
            }
            const uint8_t fill = uint8_t(rng());
            std::memset(p, fill, bytes);
            live_[off] = Live{bytes, fill};
            return off;
        }
        auto it = live_.begin();
        std::advance(it, rng() % live_.size());
        const uint32_t off = it->first;
        heap_.LMFree(memory_.data() + off);
        live_.erase(it);
        return off;
    }

    // Every invariant of the image, and the model's blocks intact in it.
    void check() {
        std::string error;
        auto blocks = heaptest::walk(memory_.data(), kTotal, kRoot, error);
        ASSERT_EQ(error, "");
        EXPECT_EQ(heaptest::freeSum(blocks), heap_.LMCountFreeBytes());
        EXPECT_EQ(heap_.LMGetFreeBytes(), heap_.LMCountFreeBytes());
        std::map<uint32_t, int32_t> used;
        for (const auto& b : blocks)
            if (b.type == 1) used[b.offset + 12] = b.size;
        ASSERT_EQ(used.size(), live_.size());
        for (const auto& [off, l] : live_) {
            ASSERT_EQ(used.count(off), 1u);
            EXPECT_GE(uint32_t(used[off]) - 12, l.bytes);
            for (uint32_t i = 0; i < l.bytes; ++i)
                ASSERT_EQ(memory_[off + i], l.fill) << "block at " << off << " overwritten at " << i;
        }
    }

    const std::map<uint32_t, Live>& live() const { return live_; }
    void adopt(const std::map<uint32_t, Live>& live) { live_ = live; }

private:
    // A failed allocation is only right when no run of free blocks could
    // serve it: none of its prefixes fits exactly, and it is too short to split.
    void expectNoFit(uint32_t bytes) {
        const uint32_t needed = ((bytes == 0 ? 4 : bytes) + 3) / 4 * 4 + 12;
        std::string error;
        auto blocks = heaptest::walk(memory_.data(), kTotal, kRoot, error);
        ASSERT_EQ(error, "");
        uint32_t run = 0;
        for (const auto& b : blocks) {
            if (b.type != 0) {
                run = 0;
                continue;
            }
            run += uint32_t(b.size);
            EXPECT_NE(run, needed);
            EXPECT_LT(run, needed + 16);
        }
    }

    std::vector<uint8_t>& memory_;
    QLHeap& heap_;
    std::map<uint32_t, Live> live_;
};

TEST(QLHeapProperty, RandomSequencesKeepEveryInvariant) {
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        std::vector<uint8_t> memory(kTotal);
        QLHeap heap;
        ASSERT_NE(heap.LMCreate(memory.data(), kTotal, kRoot), 0u);
        HeapModel model(memory, heap);
        for (int i = 0; i < 2000; ++i) {
            model.step(rng);
            model.check();
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

// A heap image copied to another address and attached behaves exactly as
// the original: the same operations give the same offsets and the same bytes.
TEST(QLHeapProperty, CopiedImageWorksUnchangedAtAnotherAddress) {
    std::mt19937 rng(7);
    std::vector<uint8_t> memory(kTotal);
    QLHeap heap;
    ASSERT_NE(heap.LMCreate(memory.data(), kTotal, kRoot), 0u);
    HeapModel model(memory, heap);
    for (int i = 0; i < 1000; ++i) model.step(rng);

    std::vector<uint8_t> copy(memory);
    ASSERT_NE(copy.data(), memory.data());
    QLHeap attached;
    ASSERT_EQ(attached.LMAttach(copy.data(), kRoot, kTotal), kTotal);
    EXPECT_EQ(attached.LMGetFreeBytes(), heap.LMGetFreeBytes());
    HeapModel copyModel(copy, attached);
    for (const auto& [off, l] : model.live()) ASSERT_EQ(attached.LMValidatePointer(copy.data() + off), QV_OK);
    copyModel.adopt(model.live());
    copyModel.check();
    std::mt19937 a(11), b(11);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(model.step(a), copyModel.step(b)) << "step " << i;
        copyModel.check();
    }
    EXPECT_EQ(memory, copy);
}

}  // namespace
