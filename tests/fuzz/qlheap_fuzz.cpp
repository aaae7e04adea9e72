// A heap image as a file or another process hands it over (root size 16):
// attached with the size of the memory it came in, walked, validated,
// allocated from and freed. Nothing may reach outside the memory, and two
// live allocations never overlap.
#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "core/heap/qlheap.h"
#include "fuzz_support.h"

namespace {

constexpr uint32_t kRoot = 16;
constexpr uint32_t kRequests[] = {0, 1, 4, 13, 100, 700, 4096, 1u << 20};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const uint32_t memorySize = static_cast<uint32_t>(size);
    std::unique_ptr<uint8_t[]> memory(new uint8_t[size ? size : 1]);
    std::memcpy(memory.get(), data, size);
    uint8_t* const base = memory.get();

    QLHeap heap;
    const uint32_t total = heap.LMAttach(base, kRoot, memorySize);
    if (total == 0) {
        FUZZ_CHECK(!heap.LMIsValid());
        FUZZ_CHECK(std::memcmp(base, data, size) == 0);
        return 0;
    }
    FUZZ_CHECK(total <= memorySize && heap.LMTotalSize() == total);
    FUZZ_CHECK(heap.LMCountFreeBytes() <= total);
    FUZZ_CHECK(heap.LMGetLargestFreeBlock() <= total);
    FUZZ_CHECK(heap.LMGetUsedSize() <= total);

    std::vector<std::pair<uint8_t*, uint32_t>> live;
    for (uint32_t bytes : kRequests) {
        auto* p = static_cast<uint8_t*>(bytes % 2 ? heap.LMCalloc(1, bytes) : heap.LMAlloc(bytes));
        if (!p) continue;
        FUZZ_CHECK(p >= base + kRoot + QLHeap::kHeaderSize && bytes <= total &&
                   p - base <= static_cast<std::ptrdiff_t>(total - bytes));
        FUZZ_CHECK(heap.LMValidatePointer(p) == QV_OK);
        for (const auto& [q, n] : live) FUZZ_CHECK(p + bytes <= q || q + n <= p);
        std::memset(p, 0xA5, bytes);
        live.emplace_back(p, bytes);
    }
    // Pointers the image itself names (the root words as offsets), then
    // every block handed out above.
    for (uint32_t at = 0; at + 4 <= kRoot; at += 4) {
        void* named = heap.LMOffsetToPtr(fuzz::u32(data + at));
        FUZZ_CHECK(named == nullptr || (named >= base && named < base + total));
        if (named && heap.LMValidatePointer(named) == QV_OK &&
            std::none_of(live.begin(), live.end(), [&](const auto& b) { return b.first == named; }))
            heap.LMFree(named);
    }
    for (const auto& [p, n] : live) {
        FUZZ_CHECK(heap.LMValidatePointer(p) == QV_OK);
        heap.LMFree(p);
    }
    FUZZ_CHECK(heap.LMCountFreeBytes() <= total);
    FUZZ_CHECK(heap.LMGetLargestFreeBlock() <= total);
    return 0;
}
