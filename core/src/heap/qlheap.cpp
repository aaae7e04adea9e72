#include "core/heap/qlheap.h"

#include <cstring>
#include <limits>

#include "heap/blockheader.h"
#include "heap/heaptrace.h"

using namespace heapimage;

namespace {

constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
constexpr uint32_t kHeader = QLHeap::kHeaderSize;
constexpr uint32_t kControlBlock = kHeader + QLHeap::kControlDataSize;
// A free block is split only when the remainder can hold a header and 4 bytes.
constexpr uint32_t kMinRemainder = 16;
constexpr uint32_t kMaxHeapSize = static_cast<uint32_t>(std::numeric_limits<int32_t>::max());

void traceBad(std::string_view text, const uint8_t* at) {
    heaptrace::address(heaptrace::kCritical, text, at);
}

// The allocation fault of this thread: allocations counted since it was
// armed, and the one to fail (0: none).
thread_local uint32_t t_allocations = 0;
thread_local uint32_t t_failAt = 0;

}  // namespace

QLHeapAllocationFault::QLHeapAllocationFault(uint32_t n) {
    t_allocations = 0;
    t_failAt = n;
}

QLHeapAllocationFault::~QLHeapAllocationFault() { t_failAt = 0; }

bool QLHeapAllocationFault::hit() const { return t_failAt != 0 && t_allocations >= t_failAt; }

bool QLHeapAllocationFault::fails() { return t_failAt != 0 && ++t_allocations == t_failAt; }

QLHeap::~QLHeap() { LMReset(); }

void QLHeap::LMReset() {
    m_pBase = m_pFirstBlock = m_pControl = nullptr;
    m_total = m_root = 0;
}

int16_t QLHeap::LMBlockChecksum(const void* header) {
    return checksumOf(static_cast<const uint8_t*>(header));
}

// --- validation -----------------------------------------------------------

QVStatus QLHeap::validateAt(uint32_t off, bool trace) const {
    const uint8_t* at = m_pBase + off;
    if (off < m_root || uint64_t{off} + kHeader > m_total) {
        if (trace) traceBad("QLHeap: Bad pointer", at);
        return QV_NULL_POINTER;
    }
    const BlockHeader h = load(at);
    if (h.type != kFree && h.type != kUsed && h.type != kControl) {
        if (trace) traceBad("QLHeap: Invalid block type", at);
        return QV_INVALID_HEAP_BLOCK;
    }
    if (h.next != 0 && !(h.next > int32_t{kHeader} && uint64_t{off} + uint32_t(h.next) <= m_total)) {
        if (trace) traceBad("QLHeap: Invalid block offset", at);
        return QV_INVALID_HEAP_BLOCK;
    }
    if (h.size <= int32_t{kHeader} || uint64_t{off} + uint32_t(h.size) > m_total) {
        if (trace) traceBad("QLHeap: Invalid block size", at);
        return QV_INVALID_HEAP_BLOCK;
    }
    if (h.next != 0 && h.next != h.size) {
        if (trace) traceBad("QLHeap: Invalid block size or offset", at);
        return QV_INVALID_HEAP_BLOCK;
    }
    return QV_OK;
}

QVStatus QLHeap::LMValidateBlock(const void* header) const {
    if (!m_pBase || !m_pControl) return QV_OK;
    const auto at = reinterpret_cast<uintptr_t>(header);
    const auto base = reinterpret_cast<uintptr_t>(m_pBase);
    if (at < base + m_root || at >= base + m_total) {
        traceBad("QLHeap: Bad pointer", static_cast<const uint8_t*>(header));
        return QV_NULL_POINTER;
    }
    return validateAt(static_cast<uint32_t>(at - base), true);
}

QVStatus QLHeap::LMValidatePointer(const void* userPointer) const {
    if (!userPointer) return QV_NULL_POINTER;
    const auto p = reinterpret_cast<uintptr_t>(userPointer);
    if (p < kHeader) return QV_NULL_POINTER;
    return LMValidateBlock(reinterpret_cast<const void*>(p - kHeader));
}

// A writer that dies between a header's fields and its sum leaves a stale
// checksum on fields that are otherwise sound (every caller has validated
// them): the walk goes on with the block as it is, and the header is
// resealed, so that it is reported once rather than on every later walk.
void QLHeap::checkChecksum(uint32_t off) {
    uint8_t* at = m_pBase + off;
    const BlockHeader h = load(at);
    if (h.checksum == checksumOf(at)) return;
    traceBad("QLHeap: Invalid block checksum", at);
    seal(at, h);
}

// --- creation and attachment ----------------------------------------------

uint32_t QLHeap::LMCreate(void* memory, uint32_t totalSize, uint32_t rootSize) {
    LMReset();
    // The first block must hold the control block and a free remainder.
    if (!memory || totalSize == 0 || totalSize > kMaxHeapSize || totalSize % 4 != 0 ||
        rootSize % 4 != 0 || uint64_t{rootSize} + kControlBlock + kMinRemainder > totalSize)
        return 0;

    auto* base = static_cast<uint8_t*>(memory);
    std::memset(base, 0, rootSize);
    seal(base + rootSize, BlockHeader{0, int32_t(totalSize - rootSize), kFree, 0});

    m_pBase = base;
    m_total = totalSize;
    m_root = rootSize;
    m_pFirstBlock = base + rootSize;
    m_pControl = m_pFirstBlock + kHeader;
    storeControl(m_pControl, ControlRecord{kControlDataSize, totalSize, rootSize, totalSize - rootSize});

    // First fit on an empty heap puts the control record at the front.
    if (LMCalloc(1, kControlDataSize) != m_pControl) {
        LMReset();
        return 0;
    }
    BlockHeader first = load(m_pFirstBlock);
    first.type = kControl;
    seal(m_pFirstBlock, first);
    storeControl(m_pControl, ControlRecord{kControlDataSize, totalSize, rootSize, 0});
    setFreeBytes(LMCountFreeBytes());
    return LMGetFreeBytes();
}

uint32_t QLHeap::LMAttach(void* memory, uint32_t rootSize) {
    return LMAttach(memory, rootSize, kMaxHeapSize);
}

uint32_t QLHeap::LMAttach(void* memory, uint32_t rootSize, uint32_t memorySize) {
    LMReset();
    if (!memory || rootSize % 4 != 0 || uint64_t{rootSize} + kControlBlock > memorySize) return 0;
    auto* base = static_cast<uint8_t*>(memory);
    const ControlRecord c = loadControl(base + rootSize + kHeader);
    if (c.selfSize != kControlDataSize || c.rootSize != rootSize || c.totalSize > memorySize ||
        c.totalSize > kMaxHeapSize || c.totalSize % 4 != 0 ||
        uint64_t{rootSize} + kControlBlock > c.totalSize)
        return 0;

    m_pBase = base;
    m_total = c.totalSize;
    m_root = rootSize;
    if (validateAt(rootSize, true) != QV_OK || load(base + rootSize).type != kControl) {
        LMReset();
        return 0;
    }
    m_pFirstBlock = base + rootSize;
    m_pControl = m_pFirstBlock + kHeader;
    return m_total;
}

// --- counters ---------------------------------------------------------------

uint32_t QLHeap::LMGetFreeBytes() const {
    return m_pControl ? loadControl(m_pControl).freeBytes : 0;
}

void QLHeap::setFreeBytes(uint32_t value) {
    ControlRecord c = loadControl(m_pControl);
    c.freeBytes = value;
    storeControl(m_pControl, c);
}

uint32_t QLHeap::LMCountFreeBytes() const {
    if (!m_pBase) return 0;
    uint32_t sum = 0;
    for (uint32_t off = m_root;;) {
        if (validateAt(off, true) != QV_OK) return sum;
        const BlockHeader h = load(m_pBase + off);
        if (h.type == kFree) sum += uint32_t(h.size);
        if (h.next == 0) return sum;
        off += uint32_t(h.next);
    }
}

// --- allocation -------------------------------------------------------------

uint32_t QLHeap::findExactFit(uint32_t needed) {
    for (uint32_t off = m_root;;) {
        if (validateAt(off, true) != QV_OK) return kNone;
        checkChecksum(off);
        const BlockHeader h = load(m_pBase + off);
        if (h.type == kFree && uint32_t(h.size) == needed) return off;
        if (h.next == 0) return kNone;
        off += uint32_t(h.next);
    }
}

uint32_t QLHeap::findFreeBlock(uint32_t needed) {
    for (uint32_t off = m_root;;) {
        if (validateAt(off, true) != QV_OK) return kNone;
        checkChecksum(off);
        BlockHeader h = load(m_pBase + off);
        if (h.next == 0)
            return h.type == kFree && uint32_t(h.size) >= needed + kMinRemainder ? off : kNone;

        const uint32_t succ = off + uint32_t(h.next);
        if (validateAt(succ, true) != QV_OK) return kNone;
        checkChecksum(succ);
        const BlockHeader s = load(m_pBase + succ);

        if (h.type == kFree && s.type == kFree) {
            h.size += s.size;
            h.next = s.next == 0 ? 0 : h.next + s.next;
            seal(m_pBase + off, h);
            if (uint32_t(h.size) == needed || uint32_t(h.size) >= needed + kMinRemainder) return off;
            continue;  // examine the merged block again: runs merge one by one
        }
        if (h.type == kFree && uint32_t(h.size) >= needed + kMinRemainder) return off;
        off = succ;
    }
}

void* QLHeap::LMAlloc(uint32_t bytes) {
    if (!m_pBase || QLHeapAllocationFault::fails()) return nullptr;
    // Sizes are checked before rounding so that no request wraps to a small block.
    const uint32_t capacity = m_total - m_root;
    if (bytes > capacity) return nullptr;
    const uint32_t data = bytes == 0 ? 4 : ((bytes + 3) & ~3u);
    const uint32_t needed = data + kHeader;
    if (needed > capacity) return nullptr;

    if (LMGetFreeBytes() < needed) {
        setFreeBytes(LMCountFreeBytes());
        if (LMGetFreeBytes() < needed) return nullptr;
    }

    uint32_t off = findExactFit(needed);
    if (off == kNone) off = findFreeBlock(needed);
    if (off == kNone) return nullptr;

    uint8_t* at = m_pBase + off;
    BlockHeader h = load(at);
    if (uint32_t(h.size) > needed) {
        const BlockHeader rest{h.next == 0 ? 0 : h.next - int32_t(needed), h.size - int32_t(needed), kFree, 0};
        seal(at + needed, rest);
        validateAt(off + needed, true);
        h.next = h.size = int32_t(needed);
    }
    h.type = kUsed;
    seal(at, h);
    const uint32_t free = LMGetFreeBytes();
    setFreeBytes(free >= uint32_t(h.size) ? free - uint32_t(h.size) : 0);
    validateAt(off, true);
    return at + kHeader;
}

void* QLHeap::LMCalloc(uint32_t count, uint32_t size) {
    const uint64_t bytes = uint64_t{count} * size;
    if (bytes > std::numeric_limits<uint32_t>::max()) return nullptr;
    void* p = LMAlloc(static_cast<uint32_t>(bytes));
    if (p) std::memset(p, 0, static_cast<size_t>(bytes));
    return p;
}

bool QLHeap::isBlockOnChain(uint32_t target) const {
    for (uint32_t off = m_root;;) {
        if (off == target) return true;
        if (off > target || validateAt(off, true) != QV_OK) return false;
        const BlockHeader h = load(m_pBase + off);
        if (h.next == 0) return false;
        off += uint32_t(h.next);
    }
}

void QLHeap::LMFree(void* userPointer) {
    if (!m_pBase) return;
    // A pointer that is not the start of a block on the chain (one into the
    // middle of some data, say) is refused: it would free a forged header.
    if (LMValidatePointer(userPointer) != QV_OK) {
        traceBad("QLHeap: Invalid block pointer", static_cast<const uint8_t*>(userPointer));
        return;
    }
    uint8_t* at = static_cast<uint8_t*>(userPointer) - kHeader;
    const uint32_t off = static_cast<uint32_t>(at - m_pBase);
    if (!isBlockOnChain(off)) {
        traceBad("QLHeap: Invalid block pointer", static_cast<const uint8_t*>(userPointer));
        return;
    }
    checkChecksum(off);
    BlockHeader h = load(at);
    if (h.type != kUsed) {
        traceBad("QLHeap: Invalid block type", at);
        return;
    }
    h.type = kFree;
    seal(at, h);
    setFreeBytes(LMGetFreeBytes() + uint32_t(h.size));
}

// --- merging queries and growth ---------------------------------------------

void QLHeap::mergeAllFree() {
    for (uint32_t off = m_root;;) {
        if (validateAt(off, true) != QV_OK) return;
        BlockHeader h = load(m_pBase + off);
        if (h.next == 0) return;
        const uint32_t succ = off + uint32_t(h.next);
        if (validateAt(succ, true) != QV_OK) return;
        const BlockHeader s = load(m_pBase + succ);
        if (h.type == kFree && s.type == kFree) {
            h.size += s.size;
            h.next = s.next == 0 ? 0 : h.next + s.next;
            seal(m_pBase + off, h);
            continue;
        }
        off = succ;
    }
}

uint32_t QLHeap::LMGetLargestFreeBlock() {
    if (!m_pBase) return 0;
    mergeAllFree();
    uint32_t largest = 0;
    for (uint32_t off = m_root;;) {
        if (validateAt(off, true) != QV_OK) return largest;
        const BlockHeader h = load(m_pBase + off);
        if (h.type == kFree && uint32_t(h.size) > largest) largest = uint32_t(h.size);
        if (h.next == 0) return largest;
        off += uint32_t(h.next);
    }
}

uint32_t QLHeap::LMGetUsedSize() {
    if (!m_pBase) return 0;
    mergeAllFree();
    for (uint32_t off = m_root;;) {
        // A chain that cannot be followed to its end needs the whole image.
        if (validateAt(off, true) != QV_OK) return m_total;
        const BlockHeader h = load(m_pBase + off);
        if (h.next == 0) {
            if (h.type != kFree) return m_total;
            const uint32_t used = (off + kHeader + 15) & ~15u;
            return used < m_total ? used : m_total;
        }
        off += uint32_t(h.next);
    }
}

void QLHeap::LMGrow(uint32_t newTotalSize) {
    if (!m_pBase || newTotalSize <= m_total || newTotalSize > kMaxHeapSize || newTotalSize % 4 != 0)
        return;
    uint32_t last = m_root;
    for (;;) {
        if (validateAt(last, true) != QV_OK) return;
        const BlockHeader h = load(m_pBase + last);
        if (h.next == 0) break;
        last += uint32_t(h.next);
    }
    BlockHeader h = load(m_pBase + last);
    h.size = int32_t(newTotalSize - last);
    seal(m_pBase + last, h);
    ControlRecord c = loadControl(m_pControl);
    c.totalSize = newTotalSize;
    storeControl(m_pControl, c);
    m_total = newTotalSize;
    setFreeBytes(LMCountFreeBytes());
}

// --- offsets ----------------------------------------------------------------

uint32_t QLHeap::LMPtrToOffset(const void* address) const {
    if (!address || !m_pBase) return 0;
    const auto a = reinterpret_cast<uintptr_t>(address);
    const auto first = reinterpret_cast<uintptr_t>(m_pFirstBlock);
    if (a < first || a >= reinterpret_cast<uintptr_t>(m_pBase) + m_total) return 0;
    return static_cast<uint32_t>(a - first);
}

void* QLHeap::LMOffsetToPtr(uint32_t offset) const {
    if (offset == 0 || !m_pBase || offset >= m_total - m_root) return nullptr;
    return m_pFirstBlock + offset;
}
