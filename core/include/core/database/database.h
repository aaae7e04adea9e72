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
// Records (core/db_records.h): users, their fingers and templates, a BLOB
// per user, an authentication record per database. Every change of them
// either completes or leaves the heap as it was: when an allocation or the
// save of the file fails half-way, the heap image from before the change is
// put back. A file-backed database saves its file after every change; each
// change raises the change counter in the header, which the other sharers
// see through QVHasChanged and the object that made it does not.
//
// Contract: every operation runs inside QVLock (the table mutex, taken once
// per object and counted); the table mutex is taken before the heap mutex.
// Not thread-safe: one object belongs to one thread at a time.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/database/db_context.h"
#include "core/database/db_header.h"
#include "core/database/db_records.h"
#include "core/ops/ops_parts.h"
#include "core/files/osfile.h"
#include "core/heap/sharedheap.h"

enum : QVStatus {
    QV_DB_USER_NOT_FOUND = 11,
    QV_DB_FINGER_NOT_FOUND = 20,
    QV_DB_FINGER_ALREADY_ENROLLED = 25,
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

// The database file.
enum : QVStatus {
    QV_DB_UNSUPPORTED_VERSION = -105,
    QV_DB_DIRECTORY_FAILED = -246,  // the file's folder cannot be made
    QV_DB_SHORT_READ = -251,
    QV_DB_SHORT_WRITE = -252,
    QV_DB_FILE_CORRUPT = -253,  // a CRC, a size or the heap's blocks are not sound
    QV_DB_FILE_NOT_FOUND = -254,
    QV_DB_FILE_OPEN_FAILED = -256,  // cannot be created or opened
};

inline constexpr uint32_t kQVDatabaseDefaultHeapSize = 56112;
// No database heap is larger: a size or an authentication record that
// would make one larger is refused.
inline constexpr uint64_t kQVDatabaseLargestHeap = 0x7FFFFFF0;

class CQVKrypto;

// Reads and writes database files: the 144-byte header in clear, then the
// rest of the heap image up to its used length, AES-256 ECB enciphered under
// the key the header's key id selects. Two CRC-32/MPEG-2 values, taken with
// both CRC fields 0, guard the header and the whole plain image; in memory
// both fields stay 0. The database calls both with the table mutex held, and
// saves with the heap mutex held too. The calls are virtual so that tests
// can look at plain images.
class CQVDatabaseFile {
public:
    virtual ~CQVDatabaseFile() = default;
    // Writes the database in `heap` (its header is the root area) to `path`
    // without ever losing the file that was there: the image is enciphered
    // into a private copy, written beside the file, flushed to the disk and
    // checked, then renamed over the old file. A failed save leaves the old
    // file and the heap as they were, apart from the header's key id, which
    // becomes the id in effect, and its used length.
    // QV_DB_DIRECTORY_FAILED, QV_KRYPTO_FAILED, QV_DB_FILE_OPEN_FAILED,
    // QV_DB_SHORT_WRITE; QV_FUNCTION_FAILED when the enciphered copy does not
    // give the image back; QV_DB_FILE_CORRUPT, writing nothing, for a heap
    // whose header or blocks a load would refuse.
    virtual QVStatus QVSaveFile(const char16_t* path, QLHeap& heap, CQVKrypto& krypto);
    // Reads the file at `path` into `image`: the used length of plain heap
    // image, its header the root area, the CRC fields 0. Everything the file
    // says about sizes is checked against the file and against each other,
    // and the heap's blocks must chain from the header to the heap's end, so
    // that a damaged or hostile file is refused whole. QV_DB_FILE_NOT_FOUND,
    // QV_DB_FILE_OPEN_FAILED, QV_DB_SHORT_READ, QV_DB_UNSUPPORTED_VERSION
    // (before any CRC is looked at), QV_DB_FILE_CORRUPT, QV_DECIPHER_FAILED;
    // QV_FUNCTION_FAILED when the key cannot be had.
    virtual QVStatus QVLoadFile(const char16_t* path, CQVKrypto& krypto, std::vector<uint8_t>& image);
};

class CQVRecordEnvelope;
class CQVTemplateBlob;

class CQVDatabase : public CQVDBContext, public IQVDatabase {
public:
    // `file` (else the database file format) outlives the database; `clock`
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
    CQVDatabase* QVRecords() override { return this; }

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
    // The record keeps a salted PBKDF2-HMAC-SHA256 hash of the secret, never
    // the secret; only a file-backed database without one takes it.
    QVStatus QVStoreAuthRecord(const uint8_t* data, uint32_t length);
    // Whether the secret matches the record (compared in constant time), or
    // there is neither a secret nor a record.
    bool QVCompareAuthRecord(const uint8_t* data, uint32_t length);

    // User ids have 1 to 23 characters (else QV_DB_INVALID_USER_ID). Every
    // operation below answers QV_FUNCTION_FAILED when the database is not
    // open or an argument is missing, and QV_DB_REFRESH_FAILED when the
    // refresh finds no heap; QV_DB_USER_NOT_FOUND and QV_DB_FINGER_NOT_FOUND
    // are results.
    static bool QVIsValidUserId(const char16_t* userId);

    // Stores `length` bytes as the finger's template of `type` (replacing
    // one of that type, beside templates of other types), adding the user
    // and the finger when they are new; saves when `save` is set. Then keeps
    // a reserve of the default heap size free. QV_OUT_OF_MEMORY.
    QVStatus QVStoreTemplate(const char16_t* userId, uint16_t finger, uint32_t type, const uint8_t* data,
                             uint32_t length, bool save);
    // Deleting saves unless memory-only. The user stays when its last
    // finger goes.
    QVStatus QVDeleteUser(const char16_t* userId);
    QVStatus QVDeleteAllUsers();
    QVStatus QVDeleteFinger(const char16_t* userId, uint16_t finger, bool raiseCounter);
    // 0 on failure.
    uint32_t QVGetUserCount();
    QVStatus QVGetUserRecord(const char16_t* userId, QVDBUserRecordReply* record);
    // A new block (std::malloc; the receiver frees it with std::free) of
    // every user id in list order; null on failure.
    QVDBUserList* QVGetUserList();
    // The BLOB's data length, 0 without one.
    QVStatus QVGetBlobDataSize(const char16_t* userId, uint32_t* length);
    // Copies as much of the BLOB as `bufferSize` holds; reports the count.
    QVStatus QVGetBlobData(const char16_t* userId, uint8_t* buffer, uint32_t bufferSize, uint32_t* copied);
    // Replaces the user's BLOB; a length of 0 deletes it. Saves unless memory-only.
    QVStatus QVSetBlobData(const char16_t* userId, const uint8_t* data, uint32_t length);
    // The heap a database of `users`, each with `fingersPerUser` templates
    // of 2000 bytes and a BLOB of `blobBytes`, plus an authentication record
    // of `authBytes` takes; 0 when that is beyond any heap.
    static uint32_t QVComputeDatabaseSize(uint32_t users, uint32_t blobBytes, uint32_t fingersPerUser,
                                          uint32_t authBytes);
    // The heap bytes `count` records of `type` with `dataLength` bytes of
    // data each take: block, list node and their headers.
    static uint64_t QVRecordSpace(uint16_t type, uint32_t count, uint32_t dataLength);

    // Transfer: every template of one finger in one template container,
    // sealed in a record envelope under the database's key object.
    // QV_DB_NO_DATABASE_OPEN when the database is not open.
    QVStatus QVGetExportSize(const char16_t* userId, uint16_t finger, uint32_t* size);
    // QV_BUFFER_TOO_SMALL when `bufferSize` cannot hold the envelope.
    QVStatus QVExportTemplates(const char16_t* userId, uint16_t finger, uint8_t* buffer, uint32_t bufferSize,
                               uint32_t* written);
    // Opens the `length` bytes at `record` (an envelope, or an old template
    // record) and checks the whole container before anything changes: one
    // reference template of each type at most, Vask templates of their
    // exact sizes. QV_DB_FINGER_ALREADY_ENROLLED (nothing changes) when the
    // finger exists and `overwrite` is clear; with it, the finger's old
    // templates all give way to the imported ones. Saves.
    QVStatus QVImportTemplates(const char16_t* userId, uint16_t finger, const uint8_t* record, uint32_t length,
                               bool overwrite);
    // Makes this object the memory-only verify database of `count`
    // enveloped caller templates: record i is stored under the made-up id of
    // index i (QVMakeVerifyUserId), finger 0. `lengths` gives the bytes at
    // each record; without it a record is read as far as its own header
    // says. Under `krypto`, else the database's key object. The first
    // failure closes the database and is returned.
    QVStatus QVLoadTemplates(const uint8_t* const* records, uint32_t count, CQVKrypto* krypto,
                             const uint32_t* lengths = nullptr);

    // The records of the open database, for the record operations.
    CQVSharedHeap* QVHeap() const { return m_pHeap.get(); }
    QVDatabaseHeader* QVHeader() const { return m_pHeader; }
    uint32_t QVGeneration() const { return m_generation; }
    uint16_t QVAccessMode() const { return m_accessMode; }
    bool QVIsMemoryOnly() const { return m_memoryOnly; }
    const char16_t* QVPath() const { return m_path; }

protected:
    QVStatus QVCreateHeap(const char16_t* path, uint16_t accessMode, uint32_t heapSize);
    // Reads the file into a new heap of the given generation (above 1: a
    // generation after the entry's, whose saved mark it clears).
    QVStatus QVLoadFromFile(const char16_t* path, uint16_t accessMode, uint32_t heapSize,
                            uint32_t generation = 1);
    // Joins the heap another opener shares, and grows it to `heapSize` when
    // it is smaller (0: never).
    QVStatus QVAttachShared(const char16_t* path, uint32_t heapSize);
    // Moves to a new heap of at least `newSize` bytes; its mutex stays held
    // for the caller to release.
    QVStatus QVGrow(uint32_t newSize);
    QVStatus QVReload();
    void QVCloseHeap();
    QVStatus QVSaveBeforeHandover() override;
    // Whether this process may read the database's file, or there is none.
    bool MayReadFile(const char16_t* path);

private:
    class Operation;
    struct Item {
        uint16_t type;
        const uint8_t* data;
        uint32_t length;
    };
    // Inside an operation: the items become templates of (user, finger);
    // with `newFinger` an existing finger is replaced whole.
    QVStatus StoreItems(const char16_t* userId, uint16_t finger, const Item* items, uint32_t count, bool newFinger);
    // The items of a container as an import takes them, all checked.
    static QVStatus TakeItems(const CQVTemplateBlob& container, std::vector<Item>& items);
    QVStatus OpenContainer(CQVRecordEnvelope& envelope, const uint8_t* record, uint32_t length,
                           CQVTemplateBlob& container);
    CQVKrypto* KeyObject();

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

    CQVDatabaseFile m_fileFormat;
    CQVDatabaseFile* m_pFile;
    CQVOSFile m_osFile;
    char16_t m_path[kQVDBNameChars] = {};
    char16_t m_heapName[kQVDBNameChars] = {};
    char16_t m_mutexName[kQVDBNameChars] = {};
    uint32_t m_generation = 0;
    uint32_t m_databaseId = 0;  // of the heap in use
    uint16_t m_accessMode = 0;
    uint32_t m_lastChange = 0;
    std::unique_ptr<CQVSharedHeap> m_pHeap;
    QVDatabaseHeader* m_pHeader = nullptr;
    uint32_t m_heapSize = 0;
    uint32_t m_lockCount = 0;
    bool m_heapLocked = false;
    bool m_open = false;
    bool m_memoryOnly = false;
    std::unique_ptr<CQVKrypto> m_pKrypto;
};
