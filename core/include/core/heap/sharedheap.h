#pragma once
// A QLHeap laid into a named section that every process of the stack maps
// (system-wide), or into private memory (local), guarded by a named mutex.
//
// A named heap exists while any process has it mapped. The first process
// lays the empty heap while it holds the heap mutex, so nobody sees a
// half-made heap; later ones attach. If that first process dies while
// laying, its section goes with it and the next process lays the heap
// afresh (the abandoned mutex counts as taken).
//
// Contract: every heap operation on shared memory is made with the heap
// mutex held (the QVLocked* calls take it themselves). The mutex is
// recursive for the thread that holds it. A queue mutex is always taken
// before a heap mutex, never the other way round.
#include <cstdint>
#include <memory>

#include "core/heap/qlheap.h"
#include "core/thread/qvthread.h"
#include "core/status.h"

namespace plat {
class NamedMapping;
}

// The system's named heaps.
inline constexpr char kQVSharedSensorContextHeap[] = "QVSharedSensorContextHeap";
inline constexpr uint32_t kQVSharedSensorContextHeapSize = 1048576;
inline constexpr uint32_t kQVSharedSensorContextHeapRoot = 8;
inline constexpr char kQVSharedEtraceHeapPrefix[] = "QVSharedEtraceHeap";  // then one letter "A" to "Y"
inline constexpr uint32_t kQVSharedEtraceHeapSize = 65536;
inline constexpr uint32_t kQVSharedEtraceHeapRoot = 272;
inline constexpr char kQVSharedAGCMonitorHeap[] = "QVSharedAGCMonitorHeap";
inline constexpr uint32_t kQVSharedAGCMonitorHeapSize = 524288;
inline constexpr uint32_t kQVSharedAGCMonitorHeapRoot = 16;

class CQVSharedHeap : public QLHeap {
public:
    CQVSharedHeap();
    ~CQVSharedHeap() override;

    // -122 when this object already has memory, or a named heap is asked
    // for without a mutex name; otherwise the result of the system or local
    // form. Wide names are converted to 8 bits, 259 bytes at most.
    QVStatus QVCreateSharedMemory(const char* sectionName, uint32_t totalSize, uint32_t rootSize,
                                  const char* mutexName, bool local);
    QVStatus QVCreateSharedMemory(const char16_t* sectionName, uint32_t totalSize, uint32_t rootSize,
                                  const char16_t* mutexName, bool local);
    // 0, or -122 (traced) when the mutex, section, view or heap fails,
    // including an existing section whose heap has another total size.
    QVStatus QVCreateSystemSharedMemory(const char* sectionName, uint32_t totalSize, uint32_t rootSize,
                                        const char* mutexName);
    // 0; -125 without memory; -122 when the mutex fails. `mutexName` may be null.
    QVStatus QVCreateLocalSharedMemory(uint32_t totalSize, uint32_t rootSize, const char* mutexName);
    void QVReleaseSharedMemory();

    // Wait without limit / release; nothing when the heap has no mutex.
    // False when the wait failed outright.
    bool QVLockHeap();
    void QVUnlockHeap();

    void* QVLockedAlloc(uint32_t bytes);
    void QVLockedFree(void* userPointer);
    void* QVLockedCalloc(uint32_t count, uint32_t size);

    // Gives the named mutex and/or section the stack-wide access.
    static bool QVSetSystemObjectSecurity(const char* name);
    // Removes the section and the mutex of a heap that no process holds any
    // more (one whose last holder was killed); true when neither is left.
    static bool QVRemoveUnheldHeap(const char16_t* sectionName, const char16_t* mutexName);
    // The same for every heap whose section or mutex name starts with `prefix`.
    static void QVRemoveUnheldHeapsStartingWith(const char16_t* prefix);

    void* QVMemory() const { return m_pMemory; }
    bool QVExisted() const { return m_existed; }
    bool QVIsLocal() const { return m_local; }

private:
    void* m_pMemory = nullptr;
    std::unique_ptr<plat::NamedMapping> m_mapping;
    QVHANDLE m_hMutex = nullptr;
    bool m_local = false;
    bool m_existed = false;
};
