#include "core/sharedheap.h"

#include <cstdlib>
#include <string_view>

#include "heap/heaptrace.h"
#include "plat/log.h"
#include "plat/named_mapping.h"
#include "plat/named_mutex.h"
#include "plat/named_object.h"
#include "plat/text.h"

namespace {

constexpr size_t kMaxName = 260;  // 259 bytes and the NUL

bool hasName(const char* name) { return name && *name; }

// The wide name in 8 bits; false when it does not fit.
bool narrowName(const char16_t* wide, char (&narrow)[kMaxName]) {
    narrow[0] = 0;
    if (!wide) return true;
    return !plat::wideToNarrow(narrow, kMaxName, std::u16string_view(wide, plat::wideLength(wide, kMaxName + 1)))
                .truncated;
}

bool acquire(plat::NamedMutex& mutex) { return mutex.wait() != plat::NamedMutex::Wait::Failed; }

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
    char section[kMaxName], mutex[kMaxName];
    if (!narrowName(sectionName, section) || !narrowName(mutexName, mutex)) return QV_SHARED_MEMORY_FAILED;
    return QVCreateSharedMemory(section, totalSize, rootSize, mutex, local);
}

QVStatus CQVSharedHeap::QVCreateSystemSharedMemory(const char* sectionName, uint32_t totalSize,
                                                   uint32_t rootSize, const char* mutexName) {
    if (m_pMemory || !hasName(sectionName) || !hasName(mutexName)) return QV_SHARED_MEMORY_FAILED;

    // 1-2. The heap mutex, held until the heap is laid or attached.
    bool created = false;
    auto mutex = plat::NamedMutex::createOrOpen(mutexName, plat::Security::StackWide, created);
    const auto wait = mutex && !created ? mutex->wait() : plat::NamedMutex::Wait::Acquired;
    if (!mutex || wait == plat::NamedMutex::Wait::Failed) {
        heaptrace::number(heaptrace::kCritical, "QVCreateSystemSharedMemory: Failed to create our mutex! ",
                          plat::lastError());
        return QV_SHARED_MEMORY_FAILED;
    }

    // 3-4. The section, new or existing.
    bool existed = false;
    auto mapping = plat::NamedMapping::createOrOpen(sectionName, totalSize, plat::Security::StackWide, existed);
    if (!mapping) {
        heaptrace::number(heaptrace::kCritical, "QVCreateSystemSharedMemory: CreateFileMapping Failed! ",
                          plat::lastError());
        mutex->release();
        return QV_SHARED_MEMORY_FAILED;
    }

    // 5. One view of the whole section.
    void* view = mapping->map();
    if (!view) {
        heaptrace::number(heaptrace::kCritical, "QVCreateSystemSharedMemory: MapViewOfFile Failed! ",
                          plat::lastError());
        mutex->release();
        return QV_SHARED_MEMORY_FAILED;
    }

    // 6. Lay a new heap, or attach to the one there; an existing section is
    // held to its real size, so a heap claiming more is refused.
    const uint32_t sectionSize = mapping->size() < totalSize ? uint32_t(mapping->size()) : totalSize;
    bool laid = existed ? LMAttach(view, rootSize, sectionSize) == totalSize
                        : LMCreate(view, totalSize, rootSize) != 0;
    // The mutex came to us abandoned and no heap is there: its owner died
    // laying it, while its section was still held by the dying process.
    // Nobody can have attached to a half-laid heap, so it is laid afresh.
    if (!laid && existed && wait == plat::NamedMutex::Wait::Abandoned && sectionSize == totalSize &&
        LMAttach(view, rootSize, sectionSize) == 0)
        laid = LMCreate(view, totalSize, rootSize) != 0;
    if (!laid) {
        LMReset();
        mutex->release();
        plat::NamedMapping::unmap(view);
        if (existed) heaptrace::plain(heaptrace::kCritical, "QVCreateSystemSharedMemory: LMAttach return wrong size!");
        return QV_SHARED_MEMORY_FAILED;
    }

    // 7.
    m_pMemory = view;
    m_mapping = std::move(mapping);
    m_mutex = std::move(mutex);
    m_local = false;
    m_existed = existed;
    m_mutex->release();
    heaptrace::address(heaptrace::kInfo, "QVCreateSystemSharedMemory: Successfully allocated heap - (pointer:)",
                       view);
    return QV_OK;
}

QVStatus CQVSharedHeap::QVCreateLocalSharedMemory(uint32_t totalSize, uint32_t rootSize, const char* mutexName) {
    if (m_pMemory) return QV_SHARED_MEMORY_FAILED;
    std::unique_ptr<plat::NamedMutex> mutex;
    if (hasName(mutexName)) {
        bool created = false;
        mutex = plat::NamedMutex::createOrOpen(mutexName, plat::Security::Default, created);
        if (!mutex) {
            heaptrace::number(heaptrace::kCritical, "QVCreateLocalSharedMemory: Failed to create our mutex! ",
                              plat::lastError());
            return QV_SHARED_MEMORY_FAILED;
        }
        if (created) mutex->release();
    }
    void* memory = totalSize ? std::malloc(totalSize) : nullptr;
    if (!memory) {
        heaptrace::plain(heaptrace::kCritical, "QVCreateLocalSharedMemory: No memory!");
        return QV_OUT_OF_MEMORY;
    }
    if (LMCreate(memory, totalSize, rootSize) == 0) {
        std::free(memory);
        return QV_SHARED_MEMORY_FAILED;
    }
    m_pMemory = memory;
    m_mutex = std::move(mutex);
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
    m_mutex.reset();
    m_local = m_existed = false;
}

bool CQVSharedHeap::QVLockHeap() { return !m_mutex || acquire(*m_mutex); }

void CQVSharedHeap::QVUnlockHeap() {
    if (m_mutex) m_mutex->release();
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
    return hasName(name) && plat::setStackWideAccess(name);
}
