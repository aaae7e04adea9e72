#include "core/heap/sharedheap.h"

#include <cstdlib>
#include <string_view>

#include "heap/heaptrace.h"
#include "plat/clock.h"
#include "plat/log.h"
#include "plat/named_mapping.h"
#include "plat/named_object.h"
#include "plat/text.h"

namespace {

bool hasName(const char* name) { return name && *name; }

// How long a section whose laying creator died may still count as held by it.
constexpr int kDyingHolderTries = 50;
constexpr uint32_t kDyingHolderWaitMs = 2;

// The wide name in 8 bits; false when it does not fit.
bool narrowName(const char16_t* wide, char (&narrow)[QV_MAX_OBJECT_NAME]) {
    narrow[0] = 0;
    if (!wide) return true;
    const std::u16string_view view(wide, plat::wideLength(wide, QV_MAX_OBJECT_NAME + 1));
    return !plat::wideToNarrow(narrow, QV_MAX_OBJECT_NAME, view).truncated;
}

bool acquire(QVHANDLE mutex) { return QVWaitForMutex(mutex) != QV_WAIT_FAILED; }

void traceError(std::string_view text) { heaptrace::number(heaptrace::kCritical, text, plat::lastError()); }

}  // namespace

CQVSharedHeap::CQVSharedHeap() = default;

CQVSharedHeap::~CQVSharedHeap() { QVReleaseSharedMemory(); }

QVStatus CQVSharedHeap::QVCreateSharedMemory(const char* sectionName, uint32_t totalSize, uint32_t rootSize,
                                             const char* mutexName, bool local) {
    if (m_pMemory || (!local && !hasName(mutexName))) return QV_SHARED_MEMORY_FAILED;
    return local ? QVCreateLocalSharedMemory(totalSize, rootSize, hasName(mutexName) ? mutexName : nullptr)
                 : QVCreateSystemSharedMemory(sectionName, totalSize, rootSize, mutexName);
}

QVStatus CQVSharedHeap::QVCreateSharedMemory(const char16_t* sectionName, uint32_t totalSize, uint32_t rootSize,
                                             const char16_t* mutexName, bool local) {
    char section[QV_MAX_OBJECT_NAME], mutex[QV_MAX_OBJECT_NAME];
    if (!narrowName(sectionName, section) || !narrowName(mutexName, mutex)) return QV_SHARED_MEMORY_FAILED;
    return QVCreateSharedMemory(section, totalSize, rootSize, mutex, local);
}

QVStatus CQVSharedHeap::QVCreateSystemSharedMemory(const char* sectionName, uint32_t totalSize,
                                                   uint32_t rootSize, const char* mutexName) {
    if (m_pMemory || !hasName(sectionName) || !hasName(mutexName)) return QV_SHARED_MEMORY_FAILED;

    // 1-2. The heap mutex, held from here until the heap is laid or attached.
    QVHANDLE mutex = nullptr;
    const QVStatus made = QVCreateNamedMutex(mutexName, &mutex);
    if (made == QV_FUNCTION_FAILED) {
        traceError("QVCreateSystemSharedMemory: Failed to create our mutex! ");
        return QV_SHARED_MEMORY_FAILED;
    }
    char fullMutex[QV_MAX_OBJECT_NAME];
    if (made == QV_MUTEX_CREATED && QVBuildObjectName(mutexName, fullMutex, sizeof fullMutex))
        QVSetStackWideSecurity(fullMutex);
    const uint32_t wait = made == QV_MUTEX_CREATED ? QV_WAIT_OBJECT_0 : QVWaitForMutex(mutex);
    if (wait == QV_WAIT_FAILED) {
        traceError("QVCreateSystemSharedMemory: Failed to create our mutex! ");
        QVCloseHandle(mutex);
        return QV_SHARED_MEMORY_FAILED;
    }
    const auto fail = [&] {
        QVReleaseMutex(mutex);
        QVCloseHandle(mutex);
        return QV_SHARED_MEMORY_FAILED;
    };

    // 3-6. The section, new or existing, under the name rule (a new one is
    // open to every account of the stack from its creation on), one view of
    // the whole of it, and a new heap laid in it or the one there attached;
    // an existing section is held to its real size, so a heap claiming more
    // is refused.
    bool existed = false;
    std::unique_ptr<plat::NamedMapping> mapping;
    void* view = nullptr;
    bool laid = false;
    for (int attempt = 0;; ++attempt) {
        char fullSection[QV_MAX_OBJECT_NAME];
        if (QVBuildObjectName(sectionName, fullSection, sizeof fullSection))
            mapping = plat::NamedMapping::createOrOpen(fullSection, totalSize, plat::Security::StackWide, existed);
        if (!mapping) {
            traceError("QVCreateSystemSharedMemory: CreateFileMapping Failed! ");
            return fail();
        }
        view = mapping->map();
        if (!view) {
            traceError("QVCreateSystemSharedMemory: MapViewOfFile Failed! ");
            return fail();
        }
        const uint32_t sectionSize = mapping->size() < totalSize ? uint32_t(mapping->size()) : totalSize;
        laid = existed ? LMAttach(view, rootSize, sectionSize) == totalSize : LMCreate(view, totalSize, rootSize) != 0;
        // The mutex came to us abandoned and no heap is there: its owner
        // died laying it. A dying process gives up its mutexes before its
        // files, so its section may still count as held for a moment: it is
        // opened again until it is gone and then laid afresh. A section that
        // stays held belongs to live processes, and a heap of theirs that a
        // dying writer left damaged is never laid over: that would wipe it.
        if (laid || !existed || wait != QV_WAIT_ABANDONED || attempt >= kDyingHolderTries) break;
        LMReset();
        plat::NamedMapping::unmap(view);
        view = nullptr;
        mapping.reset();
        plat::systemClock().sleep(kDyingHolderWaitMs);  // the kernel's time, not the stack's
    }
    if (!laid) {
        LMReset();
        plat::NamedMapping::unmap(view);
        if (existed) heaptrace::plain(heaptrace::kCritical, "QVCreateSystemSharedMemory: LMAttach return wrong size!");
        return fail();
    }

    // 7.
    m_pMemory = view;
    m_mapping = std::move(mapping);
    m_hMutex = mutex;
    m_local = false;
    m_existed = existed;
    QVReleaseMutex(m_hMutex);
    heaptrace::address(heaptrace::kInfo, "QVCreateSystemSharedMemory: Successfully allocated heap - (pointer:)",
                       view);
    return QV_OK;
}

QVStatus CQVSharedHeap::QVCreateLocalSharedMemory(uint32_t totalSize, uint32_t rootSize, const char* mutexName) {
    if (m_pMemory) return QV_SHARED_MEMORY_FAILED;
    QVHANDLE mutex = nullptr;
    if (hasName(mutexName)) {
        const QVStatus made = QVCreateNamedMutex(mutexName, &mutex);
        if (made == QV_FUNCTION_FAILED) {
            traceError("QVCreateLocalSharedMemory: Failed to create our mutex! ");
            return QV_SHARED_MEMORY_FAILED;
        }
        if (made == QV_MUTEX_CREATED) QVReleaseMutex(mutex);
    }
    void* memory = totalSize && !QLHeapAllocationFault::fails() ? std::malloc(totalSize) : nullptr;
    if (!memory) {
        heaptrace::plain(heaptrace::kCritical, "QVCreateLocalSharedMemory: No memory!");
        QVCloseHandle(mutex);
        return QV_OUT_OF_MEMORY;
    }
    if (LMCreate(memory, totalSize, rootSize) == 0) {
        std::free(memory);
        QVCloseHandle(mutex);
        return QV_SHARED_MEMORY_FAILED;
    }
    m_pMemory = memory;
    m_hMutex = mutex;
    m_local = true;
    m_existed = false;
    heaptrace::address(heaptrace::kInfo, "QVCreateLocalSharedMemory: Successfully allocated heap - (pointer:)",
                       memory);
    return QV_OK;
}

void CQVSharedHeap::QVReleaseSharedMemory() {
    LMReset();
    if (m_pMemory) {
        if (m_local) std::free(m_pMemory);
        else plat::NamedMapping::unmap(m_pMemory);
    }
    m_pMemory = nullptr;
    m_mapping.reset();
    QVCloseHandle(m_hMutex);
    m_hMutex = nullptr;
    m_local = m_existed = false;
}

bool CQVSharedHeap::QVLockHeap() { return !m_hMutex || acquire(m_hMutex); }

void CQVSharedHeap::QVUnlockHeap() {
    if (m_hMutex) QVReleaseMutex(m_hMutex);
}

void* CQVSharedHeap::QVLockedAlloc(uint32_t bytes) {
    if (!QVLockHeap()) return nullptr;
    void* p = LMAlloc(bytes);
    QVUnlockHeap();
    return p;
}

void CQVSharedHeap::QVLockedFree(void* userPointer) {
    if (!QVLockHeap()) return;
    LMFree(userPointer);
    QVUnlockHeap();
}

void* CQVSharedHeap::QVLockedCalloc(uint32_t count, uint32_t size) {
    if (!QVLockHeap()) return nullptr;
    void* p = LMCalloc(count, size);
    QVUnlockHeap();
    return p;
}

bool CQVSharedHeap::QVSetSystemObjectSecurity(const char* name) {
    char full[QV_MAX_OBJECT_NAME];
    return hasName(name) && QVBuildObjectName(name, full, sizeof full) && QVSetStackWideSecurity(full);
}

bool CQVSharedHeap::QVRemoveUnheldHeap(const char16_t* sectionName, const char16_t* mutexName) {
    bool gone = true;
    for (const char16_t* name : {sectionName, mutexName}) {
        char narrow[QV_MAX_OBJECT_NAME], full[QV_MAX_OBJECT_NAME];
        if (!name || !narrowName(name, narrow) || !QVBuildObjectName(narrow, full, sizeof full)) return false;
        gone = plat::removeUnheldObjects(full) && gone;
    }
    return gone;
}

void CQVSharedHeap::QVRemoveUnheldHeapsStartingWith(const char16_t* prefix) {
    char narrow[QV_MAX_OBJECT_NAME], full[QV_MAX_OBJECT_NAME];
    if (prefix && narrowName(prefix, narrow) && QVBuildObjectName(narrow, full, sizeof full))
        plat::removeUnheldObjectsStartingWith(full);
}
