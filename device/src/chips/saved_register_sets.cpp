// Saved register sets: copies of the shadow image, first in first out, in
// the context heap so that every process using the sensor shares them.
#include <array>
#include <cstring>

#include "core/etrace.h"
#include "core/heap/sharedheap.h"
#include "device/chips/base_chip.h"

namespace {

// A saved set carries its length, so that a set saved by another chip
// family (a replaced chip) is never read past its end.
struct SavedSetHeader {
    uint32_t registerCount;
};

// Holds the heap mutex for the list's links.
class HeapLock {
public:
    explicit HeapLock(CQVSharedHeap* heap) : m_heap(heap), m_locked(heap && heap->QVLockHeap()) {}
    ~HeapLock() {
        if (m_locked) m_heap->QVUnlockHeap();
    }
    HeapLock(const HeapLock&) = delete;
    HeapLock& operator=(const HeapLock&) = delete;
    bool locked() const { return m_locked; }

private:
    CQVSharedHeap* m_heap;
    bool m_locked;
};

}  // namespace

QVStatus CQVBaseFingerprintChip::QVSaveRegisterSet() {
    if (!m_pHeap) return QV_FUNCTION_FAILED;
    HeapLock lock(m_pHeap);
    if (!lock.locked()) return QV_FUNCTION_FAILED;
    auto* set = static_cast<uint8_t*>(m_pHeap->QVLockedAlloc(sizeof(SavedSetHeader) + m_desc.registerCount));
    if (!set) return QV_FUNCTION_FAILED;
    const SavedSetHeader header{m_desc.registerCount};
    std::memcpy(set, &header, sizeof header);
    const uint32_t length = m_desc.registerCount;
    if (QVStatus status = QVCopyLastRegisterBlock(set + sizeof header, &length); status != QV_OK) {
        m_pHeap->QVLockedFree(set);
        return status;
    }
    if (!m_savedSets->AddTail(set)) {
        m_pHeap->QVLockedFree(set);
        return QV_FUNCTION_FAILED;
    }
    return QV_OK;
}

QVStatus CQVBaseFingerprintChip::QVRestoreSavedRegisterSet(bool apply) {
    std::array<uint8_t, 64> copy{};
    {
        HeapLock lock(m_pHeap);
        auto* set = lock.locked() ? static_cast<uint8_t*>(m_savedSets->RemoveHead()) : nullptr;
        if (!set) {
            qvtrace::chipIO.text(
                QV_TRACE_WARNING,
                "CQVBaseFingerprintChip::QVRestoreSavedRegisterSet() ERROR! Saved register set is Empty!!!");
            return QV_NOT_AVAILABLE;
        }
        SavedSetHeader header;
        std::memcpy(&header, set, sizeof header);
        const bool fits = header.registerCount == m_desc.registerCount;
        if (fits) std::memcpy(copy.data(), set + sizeof header, m_desc.registerCount);
        m_pHeap->QVLockedFree(set);
        if (!fits) {
            qvtrace::chipIO.text(
                QV_TRACE_WARNING,
                "CQVBaseFingerprintChip::QVRestoreSavedRegisterSet() ERROR! Saved register set is of another chip");
            return QV_NOT_AVAILABLE;
        }
    }
    // The writes go out without the heap mutex: they may wait on the board.
    if (!apply) return QV_OK;
    return QVReloadRegisterSet(copy.data());
}

void CQVBaseFingerprintChip::QVDropSavedRegisterSets() {
    HeapLock lock(m_pHeap);
    if (!lock.locked()) return;
    while (void* set = m_savedSets->RemoveHead()) m_pHeap->QVLockedFree(set);
}

void CQVBaseFingerprintChip::QVVerifyRegListIsEmpty() {
    bool empty;
    {
        HeapLock lock(m_pHeap);
        empty = !lock.locked() || m_savedSets->IsEmpty();
    }
    if (empty) return;
    qvtrace::chipIO.text(QV_TRACE_CRITICAL,
                    "CQVBaseFingerprintChip::QVVerifyRegListIsEmpty() ERROR! Saved register set is not empty");
    while (QVRestoreSavedRegisterSet(true) != QV_NOT_AVAILABLE) {
    }
}
