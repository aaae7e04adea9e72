#pragma once
// QLHeap lays a heap into memory that the caller provides. Every link inside
// that memory is a byte offset, so one heap works wherever each process maps
// it, and a heap image written to a file reads back unchanged.
//
// Layout of a heap of total size T with root size R:
//   [0, R)   root area, zeroed at creation, the owner's to use;
//   [R, T)   a gap-free chain of blocks, each a 12-byte header plus data.
// The first block holds the 16-byte control record {16, T, R, free bytes}.
//
// Contract: the heap takes no lock. Callers that share the memory hold the
// heap's mutex around every call, reads of the free-byte count included.
// Bounds are checked against the T and R this object learnt at create or
// attach time, never against what the shared image says later, so a damaged
// or hostile image cannot send a walk outside [base, base + T).
#include <cstddef>
#include <cstdint>

#include "core/status.h"

// A test seam for the paths taken when memory runs out: while one lives,
// the n-th allocation its thread asks for (a heap block, or a local heap's
// memory) fails, as if the heap were full or the system out of memory.
class QLHeapAllocationFault {
public:
    explicit QLHeapAllocationFault(uint32_t n);
    ~QLHeapAllocationFault();
    QLHeapAllocationFault(const QLHeapAllocationFault&) = delete;
    QLHeapAllocationFault& operator=(const QLHeapAllocationFault&) = delete;

    // Whether the n-th allocation has come, and failed.
    bool hit() const;
    // Counts one allocation of this thread; true when it is to fail.
    static bool fails();
};

class QLHeap {
public:
    QLHeap() = default;
    virtual ~QLHeap();
    QLHeap(const QLHeap&) = delete;
    QLHeap& operator=(const QLHeap&) = delete;

    // Lays a new heap; returns its free-byte count (never 0 on success), or 0
    // when the memory is null or the sizes leave no room for the control block.
    uint32_t LMCreate(void* memory, uint32_t totalSize, uint32_t rootSize);
    // Attaches to a heap laid earlier; returns its total size or 0.
    uint32_t LMAttach(void* memory, uint32_t rootSize);
    // The same for memory of a known size (a file image, a mapped section):
    // a heap that claims to be larger than `memorySize` is refused.
    uint32_t LMAttach(void* memory, uint32_t rootSize, uint32_t memorySize);
    void LMReset();

    void* LMAlloc(uint32_t bytes);
    void* LMCalloc(uint32_t count, uint32_t size);
    void LMFree(void* userPointer);

    QVStatus LMValidateBlock(const void* header) const;
    QVStatus LMValidatePointer(const void* userPointer) const;
    static int16_t LMBlockChecksum(const void* header);

    uint32_t LMGetFreeBytes() const;
    uint32_t LMCountFreeBytes() const;
    uint32_t LMGetLargestFreeBlock();
    uint32_t LMGetUsedSize();
    void LMGrow(uint32_t newTotalSize);

    // Offsets are measured from the first block; 0 and null map onto each
    // other, and an offset or address outside the heap maps to 0 / null.
    uint32_t LMPtrToOffset(const void* address) const;
    void* LMOffsetToPtr(uint32_t offset) const;

    bool LMIsValid() const { return m_pBase != nullptr; }
    uint8_t* LMBase() const { return m_pBase; }
    uint32_t LMTotalSize() const { return m_total; }
    uint32_t LMRootSize() const { return m_root; }

    static constexpr uint32_t kHeaderSize = 12;
    static constexpr uint32_t kControlDataSize = 16;

private:
    uint32_t findExactFit(uint32_t needed);
    uint32_t findFreeBlock(uint32_t needed);
    void mergeAllFree();
    bool isBlockOnChain(uint32_t offset) const;
    QVStatus validateAt(uint32_t offset, bool trace) const;
    void checkChecksum(uint32_t offset);
    void setFreeBytes(uint32_t value);

    uint8_t* m_pBase = nullptr;
    uint8_t* m_pFirstBlock = nullptr;
    uint8_t* m_pControl = nullptr;
    // Learnt at create/attach: the bounds every walk is held to.
    uint32_t m_total = 0;
    uint32_t m_root = 0;
};
