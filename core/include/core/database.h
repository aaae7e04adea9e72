#pragma once
// The fingerprint database: one heap image in a named shared heap, so every
// process that opens the same file works on the same memory. The database
// finds, registers and hands over its heap through the context table it
// derives from. A file-backed database is read from and written to its file
// through a CQVDatabaseFile; a memory-only one (mode 3) never touches a file
// and lives in memory private to the process.
//
// Heap generations: a database that needs more room moves to a new, larger
// heap (the next generation). Other sharers stay on the old heap until their
// next operation, whose refresh moves them over.
//
// Contract: every operation runs inside QVLock (the table mutex, taken once
// per object and counted); the table mutex is taken before the heap mutex.
// Not thread-safe: one object belongs to one thread at a time.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/db_context.h"
#include "core/db_header.h"
#include "core/ops_parts.h"
#include "core/osfile.h"
#include "core/sharedheap.h"

enum : QVStatus {
    QV_DB_ACCESS_DENIED = -107,  // held by another process in another mode
    QV_DB_OTHER_DRIVE = -234,
    QV_DB_REMOTE_DRIVE = -235,
    QV_DB_NO_DATABASE_OPEN = -238,
    QV_DB_REFRESH_FAILED = -239,
    QV_DB_TABLE_FULL = -240,
    QV_DB_INVALID_PATH = -244,
    QV_DB_INVALID_USER_ID = -245,
    QV_DB_INVALID_ACCESS_MODE = -247,
    QV_DB_AUTH_MISMATCH = -248,
    QV_DB_ALREADY_OPEN = -255,
};

inline constexpr uint32_t kQVDatabaseDefaultHeapSize = 56112;
inline constexpr uint16_t kQVAuthRecordType = 612;

// Reads and writes database files. The database holds the heap mutex
// around saves. Without a file format every call answers
// QV_NOT_AVAILABLE, so a file-backed database cannot be made or opened.
class CQVDatabaseFile {
public:
    virtual ~CQVDatabaseFile() = default;
    // Writes the database in `heap` (its header is the root area) to `path`.
    virtual QVStatus QVSaveFile(const char16_t* path, QLHeap& heap);
    // Reads the file at `path` into `image`: a heap image as QLHeap lays
    // one, with the header as its root area; its size is the heap's size.
    virtual QVStatus QVLoadFile(const char16_t* path, std::vector<uint8_t>& image);
};

class CQVDatabase : public CQVDBContext, public IQVDatabase {
public:
    // `file` (else one that has no format) outlives the database; `clock`
    // seeds the database ids.
    explicit CQVDatabase(CQVDatabaseFile* file = nullptr, plat::Clock* clock = nullptr);
    ~CQVDatabase() override;

    // Mode 1 shared or 2 exclusive; `extraBytes` more heap than the default;
    // the authentication data counts only when its length is non-zero.
    QVStatus QVOpen(const char16_t* path, uint16_t accessMode, uint32_t extraBytes, const uint8_t* auth,
                    uint32_t authLength) override;
    // As QVOpen without its checks; mode 3 (memory-only) takes no path.
    QVStatus QVOpenOrCreate(const char16_t* path, uint16_t accessMode, uint32_t extraBytes, const uint8_t* auth,
                            uint32_t authLength);
    QVStatus QVClose() override;
    bool QVIsOpen() const;
    bool QVHasChanged() override;

    // The table mutex for this object, counted; nothing when not open.
    bool QVLock();
    void QVUnlock();

    // Moves a shared database onto the heap its entry names now.
    QVStatus QVRefresh();
    // Grows when fewer than `bytes` + 12 (0: the default heap size) are
    // available: the largest free block, or the free bytes.
    QVStatus QVEnsureRoom(uint32_t bytes, bool largestBlock, bool* grown);
    QVStatus QVSaveFile();
    // One more change; this object does not report its own change to itself.
    void QVMarkChanged();

    bool QVHasAuthRecord();
    QVStatus QVStoreAuthRecord(const uint8_t* data, uint32_t length);
    // Whether the record matches: the same bytes, or both absent.
    bool QVCompareAuthRecord(const uint8_t* data, uint32_t length);

    // The records of the open database, for the record operations.
    CQVSharedHeap* QVHeap() const { return m_pHeap.get(); }
    QVDatabaseHeader* QVHeader() const { return m_pHeader; }
    uint32_t QVGeneration() const { return m_generation; }
    uint16_t QVAccessMode() const { return m_accessMode; }
    bool QVIsMemoryOnly() const { return m_memoryOnly; }
    const char16_t* QVPath() const { return m_path; }

protected:
    QVStatus QVCreateHeap(const char16_t* path, uint16_t accessMode, uint32_t heapSize);
    QVStatus QVLoadFromFile(const char16_t* path, uint16_t accessMode, uint32_t heapSize);
    // Joins the heap another opener shares, and grows it to `heapSize` when
    // it is smaller (0: never).
    QVStatus QVAttachShared(const char16_t* path, uint32_t heapSize);
    // Moves to a new heap of at least `newSize` bytes; its mutex stays held
    // for the caller to release.
    QVStatus QVGrow(uint32_t newSize);
    QVStatus QVReload();
    void QVCloseHeap();
    QVStatus QVSaveBeforeHandover() override;

private:
    struct AuthRecord {
        const uint8_t* data = nullptr;
        uint32_t length = 0;
    };
    static bool FindAuthRecord(CQVSharedHeap& heap, AuthRecord& found);
    // A new heap of `heapSize` bytes under names nobody has, its mutex held.
    static std::unique_ptr<CQVSharedHeap> MakeHeap(uint32_t heapSize, const char16_t* heapName,
                                                   const char16_t* mutexName, bool local);
    // Lays `image` into `heap` and lets it cover the whole heap.
    static bool TakeImage(CQVSharedHeap& heap, const uint8_t* image, uint32_t imageSize);
    // Takes `heap` (the names and generation of `names`) in place of the current one.
    void SwitchTo(std::unique_ptr<CQVSharedHeap> heap, const QVDBContextEntry& names);
    // Becomes the open database on `heap`, its mutex held: changes up to the
    // heap's counter count as seen.
    void BecomeOpen(std::unique_ptr<CQVSharedHeap> heap, const QVDBContextEntry& names, uint16_t accessMode,
                    bool memoryOnly);
    void UnlockHeap();

    CQVDatabaseFile m_noFormat;
    CQVDatabaseFile* m_pFile;
    CQVOSFile m_osFile;
    char16_t m_path[kQVDBNameChars] = {};
    char16_t m_heapName[kQVDBNameChars] = {};
    char16_t m_mutexName[kQVDBNameChars] = {};
    uint32_t m_generation = 0;
    uint16_t m_accessMode = 0;
    uint32_t m_lastChange = 0;
    std::unique_ptr<CQVSharedHeap> m_pHeap;
    QVDatabaseHeader* m_pHeader = nullptr;
    uint32_t m_heapSize = 0;
    uint32_t m_lockCount = 0;
    bool m_heapLocked = false;
    bool m_open = false;
    bool m_memoryOnly = false;
};
