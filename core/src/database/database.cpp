#include "core/database/database.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/krypto.h"
#include "database/auth_hash.h"
#include "plat/file.h"
#include "plat/text.h"

namespace {

constexpr uint32_t kRootOverhead = 32;  // the heap's own control block beside the header
constexpr uint64_t kLargestHeap = kQVDatabaseLargestHeap;

// Sizes are rounded up to 16; 0 when the result would not be a heap size.
uint32_t Round16(uint64_t bytes) { return bytes > kLargestHeap ? 0 : uint32_t((bytes + 15) / 16 * 16); }

void CopyName(char16_t out[kQVDBNameChars], const char16_t* text) {
    const std::size_t n = text ? plat::wideLength(text, kQVDBNameChars - 1) : 0;
    std::copy_n(text, n, out);
    std::fill(out + n, out + kQVDBNameChars, u'\0');
}

void MakeTempName(char16_t out[kQVDBNameChars], uint32_t id) {
    char text[40];
    const int n = std::snprintf(text, sizeof text, "QVDBTEMPFILENAME%X", id);
    std::fill(out, out + kQVDBNameChars, u'\0');
    std::copy(text, text + n, out);
}

uint32_t Load32(const uint8_t* at) {
    uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

// The heap a loaded image needs: its own size, or `wanted` when that is more.
uint32_t LoadedHeapSize(const std::vector<uint8_t>& image, uint32_t wanted) {
    if (image.size() < kQVDatabaseHeaderSize || image.size() > kLargestHeap) return 0;
    const uint32_t stored = Round16(Load32(image.data() + offsetof(QVDatabaseHeader, heapSize)));
    return stored == 0 ? 0 : std::max({wanted, stored, Round16(image.size())});
}

}  // namespace

CQVDatabase::CQVDatabase(CQVDatabaseFile* file, plat::Clock* clock)
    : CQVDBContext(clock), m_pFile(file ? file : &m_fileFormat) {}

CQVDatabase::~CQVDatabase() {
    if (m_open) QVClose();
}

bool CQVDatabase::MayReadFile(const char16_t* path) {
    errno = 0;
    if (std::FILE* file = plat::openFile(std::u16string_view(path, plat::wideLength(path, kQVDBNameChars)), "rb")) {
        std::fclose(file);
        return true;
    }
    return errno == ENOENT;  // nothing to read yet: the sharers' heap is all there is
}

bool CQVDatabase::QVIsOpen() const { return m_open && m_pHeap && m_pHeader; }

bool CQVDatabase::QVLock() {
    if (!QVIsOpen()) return false;
    if (m_lockCount == 0 && !QVLockTable()) return false;
    ++m_lockCount;
    return true;
}

void CQVDatabase::QVUnlock() {
    if (m_lockCount == 0) return;
    if (--m_lockCount == 0) QVUnlockTable();
}

QVStatus CQVDatabase::QVOpen(const char16_t* path, uint16_t accessMode, uint32_t extraBytes, const uint8_t* auth,
                             uint32_t authLength) {
    if (accessMode != QV_DB_ACCESS_SHARED && accessMode != QV_DB_ACCESS_EXCLUSIVE) return QV_DB_INVALID_ACCESS_MODE;
    const std::size_t length = path ? plat::wideLength(path, kQVDBNameChars) : 0;
    if (length == 0 || length >= kQVDBNameChars) return QV_DB_INVALID_PATH;
    switch (m_osFile.QVGetDriveType(path)) {
        case QV_DRIVE_REMOVABLE: case QV_DRIVE_FIXED: case QV_DRIVE_CDROM: case QV_DRIVE_RAMDISK:
            break;
        case QV_DRIVE_REMOTE:
            return QV_DB_REMOTE_DRIVE;
        default:
            return QV_DB_OTHER_DRIVE;
    }
    if (authLength != 0 && auth == nullptr) return QV_FUNCTION_FAILED;
    return QVOpenOrCreate(path, accessMode, extraBytes, authLength ? auth : nullptr, authLength);
}

QVStatus CQVDatabase::QVOpenOrCreate(const char16_t* path, uint16_t accessMode, uint32_t extraBytes,
                                     const uint8_t* auth, uint32_t authLength) {
    if (m_open) return QV_DB_ALREADY_OPEN;
    if (!QVIsTableOpen() || m_lockCount > 0) return QV_FUNCTION_FAILED;
    const bool withAuth = auth != nullptr && authLength != 0;
    uint64_t wanted = kRootOverhead + kQVDatabaseHeaderSize;
    if (accessMode == QV_DB_ACCESS_SHARED || accessMode == QV_DB_ACCESS_EXCLUSIVE) {
        if (path == nullptr) return QV_FUNCTION_FAILED;
        wanted += uint64_t(extraBytes) + kQVDatabaseDefaultHeapSize + (withAuth ? authLength : 0);
    } else if (accessMode == QV_DB_ACCESS_MEMORY) {
        wanted += extraBytes ? extraBytes : kQVDatabaseDefaultHeapSize;
    } else {
        return QV_FUNCTION_FAILED;
    }
    const uint32_t heapSize = Round16(wanted);
    if (heapSize == 0) return QV_OUT_OF_MEMORY;

    if (!QVLockTable()) return QV_FUNCTION_FAILED;
    ++m_lockCount;
    QVPurgeDeadOpeners();
    QVStatus status;
    bool checkAuth = false;
    QVDBContextEntry entry{};
    if (accessMode == QV_DB_ACCESS_MEMORY) {
        status = QVCreateHeap(nullptr, accessMode, heapSize);
    } else if (QVReadEntry(QVFindEntry(path), entry)) {
        if (!MayReadFile(path)) {
            // Another process has the database open: its heap is no way
            // round the file's permissions for one who may not read it.
            status = QV_DB_FILE_OPEN_FAILED;
        } else if (entry.accessMode == QV_DB_ACCESS_SHARED && accessMode == QV_DB_ACCESS_SHARED) {
            // The authentication check comes before the heap grows to the
            // size asked for, so a refused opener leaves no new generation.
            // A newest heap whose last opener left it saved, or one that
            // cannot be attached (damaged by a writer that was killed, or
            // gone), is left to the sharers still on older heaps: this
            // opener reads the file into the next generation, and they
            // follow it there.
            status = entry.saved ? QVStatus(QV_FUNCTION_FAILED) : QVAttachShared(path, 0);
            if (status == QV_FUNCTION_FAILED) status = QVLoadFromFile(path, accessMode, heapSize, entry.generation + 1);
            if (status == QV_OK && !QVCompareAuthRecord(withAuth ? auth : nullptr, withAuth ? authLength : 0)) {
                QVRegisterClose(m_path, m_generation);
                QVCloseHeap();
                status = QV_DB_AUTH_MISMATCH;
            }
            if (status == QV_OK && m_heapSize < heapSize && QVGrow(heapSize) != QV_OK) {
                QVRegisterClose(m_path, m_generation);
                QVCloseHeap();
                status = QV_OUT_OF_MEMORY;
            }
        } else {
            status = QV_DB_ACCESS_DENIED;
        }
    } else if (m_osFile.QVFileExists(path)) {
        status = QVLoadFromFile(path, accessMode, heapSize);
        checkAuth = true;
    } else {
        status = QVCreateHeap(path, accessMode, heapSize);
        if (status == QV_OK && withAuth) status = QVStoreAuthRecord(auth, authLength);
        if (status == QV_OK) status = QVSaveFile();
        if (status != QV_OK && m_open) {
            QVRegisterClose(m_path, m_generation);
            QVCloseHeap();
        }
    }
    if (status == QV_OK && checkAuth && !QVCompareAuthRecord(withAuth ? auth : nullptr, withAuth ? authLength : 0)) {
        QVRegisterClose(m_path, m_generation);
        QVCloseHeap();
        status = QV_DB_AUTH_MISMATCH;
    }
    UnlockHeap();
    QVUnlock();
    return status;
}

std::unique_ptr<CQVSharedHeap> CQVDatabase::MakeHeap(uint32_t heapSize, const char16_t* heapName,
                                                     const char16_t* mutexName, bool local) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto heap = std::make_unique<CQVSharedHeap>();
        const QVStatus made = local ? heap->QVCreateLocalSharedMemory(heapSize, kQVDatabaseHeaderSize, nullptr)
                                    : heap->QVCreateSharedMemory(heapName, heapSize, kQVDatabaseHeaderSize,
                                                                 mutexName, false);
        if (made != QV_OK) return nullptr;
        if (!heap->QVExisted()) return heap->QVLockHeap() ? std::move(heap) : nullptr;
        // A heap that already has the new name is never shared. One that no
        // table record names was left by a process killed before it
        // registered it: once nobody holds it, it goes, and the name is free.
        heap.reset();
        if (!CQVSharedHeap::QVRemoveUnheldHeap(heapName, mutexName)) return nullptr;
    }
    return nullptr;
}

bool CQVDatabase::TakeImage(CQVSharedHeap& heap, const uint8_t* image, uint32_t imageSize) {
    const uint32_t total = heap.LMTotalSize();
    if (image == nullptr || imageSize < kQVDatabaseHeaderSize || imageSize > total) return false;
    std::memcpy(heap.LMBase(), image, imageSize);
    // A file holds the image only up to its used length: the heap it was
    // taken from may be larger than the image, never smaller.
    const uint32_t attached = heap.LMAttach(heap.LMBase(), kQVDatabaseHeaderSize, total);
    if (attached == 0 || attached < imageSize) return false;
    heap.LMGrow(total);
    if (heap.LMTotalSize() != total) return false;
    reinterpret_cast<QVDatabaseHeader*>(heap.LMBase())->heapSize = total;
    return true;
}

void CQVDatabase::BecomeOpen(std::unique_ptr<CQVSharedHeap> heap, const QVDBContextEntry& names,
                             uint16_t accessMode, bool memoryOnly) {
    SwitchTo(std::move(heap), names);
    m_heapLocked = true;
    CopyName(m_path, names.path);
    m_accessMode = accessMode;
    m_memoryOnly = memoryOnly;
    m_lastChange = m_pHeader->changeCounter;
    m_open = true;
}

void CQVDatabase::SwitchTo(std::unique_ptr<CQVSharedHeap> heap, const QVDBContextEntry& names) {
    UnlockHeap();
    m_pHeap = std::move(heap);
    m_pHeader = reinterpret_cast<QVDatabaseHeader*>(m_pHeap->LMBase());
    CopyName(m_heapName, names.heapName);
    CopyName(m_mutexName, names.mutexName);
    m_generation = names.generation;
    m_databaseId = names.databaseId;
    m_heapSize = m_pHeap->LMTotalSize();
}

void CQVDatabase::UnlockHeap() {
    if (m_heapLocked && m_pHeap) m_pHeap->QVUnlockHeap();
    m_heapLocked = false;
}

QVStatus CQVDatabase::QVCreateHeap(const char16_t* path, uint16_t accessMode, uint32_t heapSize) {
    if (heapSize % 8 != 0 || heapSize < kQVDatabaseHeaderSize) return QV_FUNCTION_FAILED;
    if (!QVCanAdd(nullptr)) return QV_DB_TABLE_FULL;
    QVDBContextEntry names{};
    names.databaseId = QVNewDatabaseId(names.heapName, names.mutexName);
    names.generation = 1;
    const bool memoryOnly = accessMode == QV_DB_ACCESS_MEMORY;
    if (memoryOnly)
        MakeTempName(names.path, names.databaseId);
    else if (path == nullptr)
        return QV_FUNCTION_FAILED;
    else
        CopyName(names.path, path);
    auto heap = MakeHeap(heapSize, names.heapName, names.mutexName, memoryOnly);
    if (!heap) return QV_OUT_OF_MEMORY;
    if (QVRegisterOpen(names.path, 1, accessMode, names.databaseId, heapSize) == nullptr) {
        heap->QVUnlockHeap();
        return QV_OUT_OF_MEMORY;
    }
    *reinterpret_cast<QVDatabaseHeader*>(heap->LMBase()) = QVInitHeader(heapSize);
    BecomeOpen(std::move(heap), names, accessMode, memoryOnly);
    return QV_OK;
}

QVStatus CQVDatabase::QVLoadFromFile(const char16_t* path, uint16_t accessMode, uint32_t heapSize,
                                     uint32_t generation) {
    if (accessMode != QV_DB_ACCESS_SHARED && accessMode != QV_DB_ACCESS_EXCLUSIVE) return QV_FUNCTION_FAILED;
    if (!QVCanAdd(path)) return QV_DB_TABLE_FULL;
    std::vector<uint8_t> image;
    CQVKrypto* krypto = KeyObject();
    if (krypto == nullptr) return QV_OUT_OF_MEMORY;
    const QVStatus read = m_pFile->QVLoadFile(path, *krypto, image);
    if (read != QV_OK) return read;
    const uint32_t total = LoadedHeapSize(image, heapSize);
    if (total == 0) return QV_DB_FILE_CORRUPT;
    QVDBContextEntry names{};
    names.databaseId = QVNewDatabaseId(names.heapName, names.mutexName);
    names.generation = generation;
    CopyName(names.path, path);
    auto heap = MakeHeap(total, names.heapName, names.mutexName, false);
    if (!heap) return QV_OUT_OF_MEMORY;
    if (!TakeImage(*heap, image.data(), uint32_t(image.size()))) {
        heap->QVUnlockHeap();
        return QV_DB_FILE_CORRUPT;
    }
    void* position = QVRegisterOpen(names.path, generation, accessMode, names.databaseId, total);
    if (position == nullptr) {
        heap->QVUnlockHeap();
        return QV_OUT_OF_MEMORY;
    }
    QVDBContextEntry entry{};
    if (generation > 1 && QVReadEntry(position, entry) && entry.saved) {
        entry.saved = 0;
        QVWriteEntry(position, entry);
    }
    BecomeOpen(std::move(heap), names, accessMode, false);
    return QV_OK;
}

QVStatus CQVDatabase::QVAttachShared(const char16_t* path, uint32_t heapSize) {
    if (!QVCanAdd(path)) return QV_DB_TABLE_FULL;
    QVDBContextEntry entry{};
    if (!QVReadEntry(QVFindEntry(path), entry) || entry.accessMode != QV_DB_ACCESS_SHARED) return QV_FUNCTION_FAILED;
    auto heap = std::make_unique<CQVSharedHeap>();
    if (heap->QVCreateSharedMemory(entry.heapName, entry.heapSize, kQVDatabaseHeaderSize, entry.mutexName, false) !=
            QV_OK ||
        !heap->QVExisted() || !heap->QVLockHeap())
        return QV_FUNCTION_FAILED;
    if (QVRegisterOpen(entry.path, entry.generation, QV_DB_ACCESS_SHARED, entry.databaseId, entry.heapSize) ==
        nullptr) {
        heap->QVUnlockHeap();
        return QV_OUT_OF_MEMORY;
    }
    BecomeOpen(std::move(heap), entry, QV_DB_ACCESS_SHARED, false);
    if (m_heapSize < heapSize && QVGrow(heapSize) != QV_OK) {
        QVRegisterClose(m_path, m_generation);
        QVCloseHeap();
        return QV_OUT_OF_MEMORY;
    }
    return QV_OK;
}

QVStatus CQVDatabase::QVGrow(uint32_t newSize) {
    if (!QVIsOpen()) return QV_FUNCTION_FAILED;
    if (m_pHeader->heapSize >= newSize && m_heapSize >= newSize) return QV_OK;
    const uint32_t total = Round16(newSize);
    if (total == 0 || !QVLock()) return QV_OUT_OF_MEMORY;
    QVDBContextEntry names{};
    names.databaseId = QVNewDatabaseId(names.heapName, names.mutexName);
    names.generation = m_generation + 1;
    auto heap = MakeHeap(total, names.heapName, names.mutexName, m_memoryOnly);
    QVStatus status = QV_OUT_OF_MEMORY;
    if (heap) {
        m_pHeap->QVLockHeap();
        const bool copied = TakeImage(*heap, m_pHeap->LMBase(), m_pHeap->LMTotalSize());
        m_pHeap->QVUnlockHeap();
        if (copied && QVRegisterOpen(m_path, names.generation, m_accessMode, names.databaseId, total) != nullptr) {
            QVRegisterClose(m_path, m_generation);
            SwitchTo(std::move(heap), names);
            m_heapLocked = true;
            status = QV_OK;
        } else {
            heap->QVUnlockHeap();
        }
    }
    QVUnlock();
    return status;
}

QVStatus CQVDatabase::QVEnsureRoom(uint32_t bytes, bool largestBlock, bool* grown) {
    if (grown) *grown = false;
    if (!QVIsOpen()) return QV_FUNCTION_FAILED;
    const uint64_t k = bytes ? bytes : kQVDatabaseDefaultHeapSize;
    m_pHeap->QVLockHeap();
    const uint64_t available = largestBlock ? m_pHeap->LMGetLargestFreeBlock() : m_pHeap->LMGetFreeBytes();
    m_pHeap->QVUnlockHeap();
    if (available >= k + 12) return QV_OK;
    const uint64_t wanted = largestBlock ? m_heapSize + k + 24 : m_heapSize + k - available + 24;
    if (wanted > kLargestHeap || QVGrow(uint32_t(wanted)) != QV_OK) return QV_OUT_OF_MEMORY;
    UnlockHeap();
    if (grown) *grown = true;
    return QV_OK;
}

QVStatus CQVDatabase::QVRefresh() {
    if (!QVIsOpen()) return QV_DB_REFRESH_FAILED;
    if (m_accessMode != QV_DB_ACCESS_SHARED) return QV_OK;
    if (!QVLock()) return QV_DB_REFRESH_FAILED;
    QVDBContextEntry entry{};
    QVStatus status = QV_OK;
    bool found = QVReadEntry(QVFindEntry(m_path), entry);
    // Before following the database to another heap: a sharer that was
    // killed on that heap left nobody to hold it, and the file in its place.
    if (found && entry.generation != m_generation && !entry.saved && QVPurgeDeadOpeners() > 0)
        found = QVReadEntry(QVFindEntry(m_path), entry);
    if (!found) {
        status = QV_DB_REFRESH_FAILED;
    } else if (entry.generation != m_generation) {
        auto heap = entry.saved ? nullptr : std::make_unique<CQVSharedHeap>();
        const bool made = heap && heap->QVCreateSharedMemory(entry.heapName, entry.heapSize, kQVDatabaseHeaderSize,
                                                              entry.mutexName, false) == QV_OK;
        if (!heap || (made && !heap->QVExisted())) {
            // Saved, or gone: its last holder is dying (no longer holding
            // it, not yet ended) after its last sharer closed it. The file
            // is the database then, as for a newcomer.
            heap.reset();
            status = QVReload();
        } else if (!made || QVRegisterOpen(m_path, entry.generation, QV_DB_ACCESS_SHARED, entry.databaseId,
                                           entry.heapSize) == nullptr) {
            status = QV_DB_REFRESH_FAILED;
        } else {
            QVRegisterClose(m_path, m_generation);
            SwitchTo(std::move(heap), entry);
        }
    }
    QVUnlock();
    return status;
}

QVStatus CQVDatabase::QVReload() {
    QVDBContextEntry entry{};
    void* position = QVFindEntry(m_path);
    if (!QVReadEntry(position, entry)) return QV_DB_REFRESH_FAILED;
    std::vector<uint8_t> image;
    CQVKrypto* krypto = KeyObject();
    if (krypto == nullptr) return QV_OUT_OF_MEMORY;
    const QVStatus read = m_pFile->QVLoadFile(m_path, *krypto, image);
    if (read != QV_OK) return read;
    const uint32_t total = LoadedHeapSize(image, entry.heapSize);
    if (total == 0) return QV_DB_FILE_CORRUPT;
    QVDBContextEntry names{};
    names.databaseId = QVNewDatabaseId(names.heapName, names.mutexName);
    // The last opener of the entry's heap has left, and its generation's
    // record with it: the reloaded heap comes after the entry's.
    names.generation = entry.generation + 1;
    auto heap = MakeHeap(total, names.heapName, names.mutexName, false);
    if (!heap) return QV_OUT_OF_MEMORY;
    if (!TakeImage(*heap, image.data(), uint32_t(image.size()))) {
        heap->QVUnlockHeap();
        return QV_DB_FILE_CORRUPT;
    }
    AuthRecord left, loaded;
    const bool hadAuth = FindAuthRecord(*m_pHeap, left);
    const bool hasAuth = FindAuthRecord(*heap, loaded);
    if (hadAuth != hasAuth || (hasAuth && !QVSameAuthData(left.data, left.length, loaded.data, loaded.length))) {
        heap->QVUnlockHeap();
        return QV_DB_AUTH_MISMATCH;
    }
    if (QVRegisterOpen(m_path, names.generation, QV_DB_ACCESS_SHARED, names.databaseId, total) == nullptr) {
        heap->QVUnlockHeap();
        return QV_OUT_OF_MEMORY;
    }
    if (QVReadEntry(position, entry)) {
        entry.saved = 0;
        QVWriteEntry(position, entry);
    }
    QVRegisterClose(m_path, m_generation);
    heap->QVUnlockHeap();
    SwitchTo(std::move(heap), names);
    return QV_OK;
}

void CQVDatabase::QVCloseHeap() {
    UnlockHeap();
    m_pHeap.reset();
    m_pHeader = nullptr;
    m_heapSize = 0;
    m_generation = 0;
    m_databaseId = 0;
    m_open = false;
    m_memoryOnly = false;
    std::fill(std::begin(m_heapName), std::end(m_heapName), u'\0');
    std::fill(std::begin(m_mutexName), std::end(m_mutexName), u'\0');
}

QVStatus CQVDatabase::QVClose() {
    if (!QVIsOpen()) return QV_FUNCTION_FAILED;
    if (!QVLock()) return QV_FUNCTION_FAILED;
    QVRefresh();
    QVRegisterClose(m_path, m_generation);
    QVCloseHeap();
    QVUnlock();
    std::fill(std::begin(m_path), std::end(m_path), u'\0');
    return QV_OK;
}

bool CQVDatabase::QVHasChanged() {
    if (!QVLock()) return false;
    bool changed = false;
    if (QVRefresh() == QV_OK && m_pHeader->changeCounter != m_lastChange) {
        m_lastChange = m_pHeader->changeCounter;
        changed = m_accessMode == QV_DB_ACCESS_SHARED;
    }
    QVUnlock();
    return changed;
}

void CQVDatabase::QVMarkChanged() {
    if (!QVIsOpen()) return;
    const uint32_t before = m_pHeader->changeCounter;
    m_pHeader->changeCounter = before + 1;
    if (before == m_lastChange) m_lastChange = before + 1;
}

QVStatus CQVDatabase::QVSaveFile() {
    if (!QVIsOpen()) return QV_FUNCTION_FAILED;
    if (m_memoryOnly) return QV_OK;
    CQVKrypto* krypto = KeyObject();
    if (krypto == nullptr) return QV_KRYPTO_FAILED;
    if (!QVLock()) return QV_FUNCTION_FAILED;
    m_pHeap->QVLockHeap();
    const QVStatus status = m_pFile->QVSaveFile(m_path, *m_pHeap, *krypto);
    m_pHeap->QVUnlockHeap();
    QVUnlock();
    return status;
}

QVStatus CQVDatabase::QVSaveBeforeHandover() { return QVSaveFile(); }

bool CQVDatabase::FindAuthRecord(CQVSharedHeap& heap, AuthRecord& found) {
    auto* header = reinterpret_cast<QVDatabaseHeader*>(heap.LMBase());
    CQVSharedList list(&header->authentication, &heap);
    const auto* record = static_cast<const uint8_t*>(list.GetHeadData());
    if (record == nullptr || heap.LMValidatePointer(record) != QV_OK) return false;
    // The record's own lengths are believed only when they stay in the heap.
    const uint8_t* end = heap.LMBase() + heap.LMTotalSize();
    if (std::size_t(end - record) < 12) return false;
    uint16_t type;
    std::memcpy(&type, record, 2);
    const uint32_t total = Load32(record + 4), length = Load32(record + 8);
    if (type != kQVAuthRecordType || uint64_t(length) + 15 != total || std::size_t(end - record) < total) return false;
    found = {record + 12, length};
    return true;
}

bool CQVDatabase::QVHasAuthRecord() {
    if (!QVIsOpen()) return false;
    CQVSharedList list(&m_pHeader->authentication, m_pHeap.get());
    return !list.IsEmpty();
}

QVStatus CQVDatabase::QVStoreAuthRecord(const uint8_t* data, uint32_t length) {
    if (!QVIsOpen() || m_memoryOnly || data == nullptr || length == 0 || QVHasAuthRecord())
        return QV_FUNCTION_FAILED;
    uint8_t hash[kQVAuthHashLength];
    if (!QVMakeAuthHash(data, length, hash)) return QV_FUNCTION_FAILED;
    const uint32_t total = kQVAuthHashLength + kQVDataRecordOverhead;
    auto* record = static_cast<QVDBDataRecord*>(m_pHeap->QVLockedAlloc(total));
    if (record == nullptr) return QV_OUT_OF_MEMORY;
    std::memset(record, 0, total);
    record->type = kQVAuthRecordType;
    record->totalLength = total;
    record->dataLength = kQVAuthHashLength;
    std::memcpy(record + 1, hash, kQVAuthHashLength);
    CQVSharedList list(&m_pHeader->authentication, m_pHeap.get());
    if (list.AddTail(record) == nullptr) {
        m_pHeap->QVLockedFree(record);
        return QV_OUT_OF_MEMORY;
    }
    return QV_OK;
}

bool CQVDatabase::QVCompareAuthRecord(const uint8_t* data, uint32_t length) {
    if (!QVIsOpen()) return false;
    AuthRecord record;
    const bool found = FindAuthRecord(*m_pHeap, record);
    if (data == nullptr || length == 0) return !found && !QVHasAuthRecord();
    return found && QVAuthHashMatches(record.data, record.length, data, length);
}
