#pragma once
// The database context table: the machine-wide directory of open
// fingerprint databases. One named shared heap holds one entry per database
// path, naming the database's current heap and mutex, counting its openers,
// and keeping an open record for each heap generation that openers hold.
//
// Open records are kept per generation and per process (the process id is in
// the record's last word), so that the openers of a process that died can be
// found and taken off the table: every lookup and registration first removes
// them, and a SIGKILLed sharer never leaves a database held or the table full.
//
// Paths are compared in the file layer's form: both separators name the same
// place, and ASCII letters compare without case.
//
// Contract: every read-modify-write of the table runs with the table mutex
// held (QVLockTable; the calls below that change the table take it
// themselves, and it is recursive for the thread that holds it). The table
// mutex is always taken before a database's own heap mutex. Records in the
// table are little-endian and fixed; they hold offsets, never pointers.
//
// A hold of the table is all or nothing. Whoever takes the mutex first
// copies the table into an undo section beside it; a process killed while
// holding it leaves that copy behind, and the next holder puts the table
// back as it was before the dead holder's first change. A database heap
// that the dead holder was changing (QVNoteChanging) may be half-changed:
// its sharers go on from the file, which holds every change reported saved.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/heap/sharedheap.h"
#include "core/heap/sharedlist.h"
#include "core/status.h"

namespace plat {
class Clock;
class NamedMapping;
}

inline constexpr char kQVDBContextHeap[] = "QV_DB_CONTEXT_HEAP_0201";
inline constexpr char kQVDBContextMutex[] = "QV_DB_CONTEXT_MUTEX_0201";
inline constexpr uint16_t kQVDBContextVersion = 256;
inline constexpr uint32_t kQVDBMaxDatabases = 200;
inline constexpr uint32_t kQVDBMaxOpeners = 50;
inline constexpr std::size_t kQVDBNameChars = 260;

enum : uint16_t {
    QV_DB_ACCESS_SHARED = 1,
    QV_DB_ACCESS_EXCLUSIVE = 2,
    QV_DB_ACCESS_MEMORY = 3,
};

struct QVDBContextRoot {
    uint16_t version;       // 256
    uint16_t processCount;  // processes that have the table open
    uint32_t maxDatabases;  // 200
    uint32_t maxOpeners;    // 50 per database
    QVSharedListRoot entries;
};
static_assert(sizeof(QVDBContextRoot) == 20);

struct QVDBContextEntry {
    char16_t path[kQVDBNameChars];       // the file, or a memory-only database's made-up name
    char16_t heapName[kQVDBNameChars];   // of the current heap, "QVDBHEAPNAME%X"
    char16_t mutexName[kQVDBNameChars];  // "QVDBMUTEXNAME%X"
    uint32_t databaseId;                 // the %X of both names
    uint16_t openers;                    // in all
    uint16_t currentOpeners;             // of the current heap
    uint16_t olderOpeners;               // of older heaps
    uint16_t unused1;
    uint32_t saved;  // 1 once the last opener of the current heap saved while older heaps were held
    uint32_t heapSize;
    uint32_t generation;  // of the current heap, from 1
    uint16_t accessMode;
    uint16_t unused2;
    QVSharedListRoot openRecords;
};
static_assert(sizeof(QVDBContextEntry) == 1596);
static_assert(offsetof(QVDBContextEntry, heapName) == 520 && offsetof(QVDBContextEntry, mutexName) == 1040 &&
              offsetof(QVDBContextEntry, databaseId) == 1560 && offsetof(QVDBContextEntry, saved) == 1572 &&
              offsetof(QVDBContextEntry, accessMode) == 1584 && offsetof(QVDBContextEntry, openRecords) == 1588);

struct QVDBOpenRecord {
    uint32_t generation;
    uint32_t openers;  // of that generation in the process
    uint32_t databaseId;
    uint32_t heapSize;
    uint32_t processId;
};
static_assert(sizeof(QVDBOpenRecord) == 20);

// Room for every entry with as many open records as it can have openers, by
// the heap's own rules: an allocation takes its size rounded up to 4 plus a
// 12-byte block header, and a list node is such a block of 12 bytes.
constexpr uint32_t QVHeapBlockSpace(uint32_t bytes) { return (bytes + 3) / 4 * 4 + QLHeap::kHeaderSize; }
inline constexpr uint32_t kQVDBContextHeapSize = 897656;
static_assert(sizeof(QVDBContextRoot) + QLHeap::kHeaderSize + QLHeap::kControlDataSize +
                  kQVDBMaxDatabases * (QVHeapBlockSpace(sizeof(QVDBContextEntry)) + QVHeapBlockSpace(12) +
                                       kQVDBMaxOpeners * (QVHeapBlockSpace(sizeof(QVDBOpenRecord)) +
                                                                QVHeapBlockSpace(12))) <=
              kQVDBContextHeapSize);

struct QVDBContextUndo;

class CQVDBContext {
public:
    // Opens or creates the table. `clock` (else the process's clock) seeds
    // the database ids. On failure the table stays closed and every call
    // below does nothing.
    explicit CQVDBContext(plat::Clock* clock = nullptr);
    virtual ~CQVDBContext();
    CQVDBContext(const CQVDBContext&) = delete;
    CQVDBContext& operator=(const CQVDBContext&) = delete;

    bool QVIsTableOpen() const { return m_open; }
    bool QVLockTable();
    void QVUnlockTable();

    // The entry's list position, or null.
    void* QVFindEntry(const char16_t* path);
    // With an entry for `path`: whether it has fewer openers than the
    // maximum; otherwise whether there are fewer entries than the maximum.
    bool QVCanAdd(const char16_t* path);
    // A copy of `entry` with an empty open-record list; null when full.
    void* QVAddEntry(const QVDBContextEntry& entry);
    // Removes the entry with its open records.
    void QVRemoveEntry(void* position);
    bool QVReadEntry(void* position, QVDBContextEntry& copy);
    // Writes back everything but the open-record list.
    bool QVWriteEntry(void* position, const QVDBContextEntry& copy);

    // The open records of an entry; the list stays in the table.
    std::unique_ptr<CQVSharedList> QVOpenRecords(void* position);
    // This process's open record of a generation.
    void* QVFindOpenRecord(CQVSharedList& records, uint32_t generation);
    void* QVAddOpenRecord(CQVSharedList& records, const QVDBOpenRecord& record);
    void QVRemoveOpenRecord(CQVSharedList& records, void* position);
    bool QVReadOpenRecord(CQVSharedList& records, void* position, QVDBOpenRecord& copy);
    bool QVWriteOpenRecord(CQVSharedList& records, void* position, const QVDBOpenRecord& copy);

    // "QVDBHEAPNAME%X" and "QVDBMUTEXNAME%X", the id in upper-case hex.
    static void QVMakeNames(char16_t heapName[kQVDBNameChars], char16_t mutexName[kQVDBNameChars], uint32_t id);
    // An id (0 to 32767) that no entry and no open record has, with its names.
    uint32_t QVNewDatabaseId(char16_t heapName[kQVDBNameChars], char16_t mutexName[kQVDBNameChars]);

    // One more opener of `generation` of the database at `path` (below); the
    // entry's position, or null when the table is full or the database is
    // held in another mode.
    void* QVRegisterOpen(const char16_t* path, uint32_t generation, uint16_t accessMode, uint32_t id,
                         uint32_t heapSize);
    // One opener fewer; 1 done, 0 when nothing was registered for it.
    int32_t QVRegisterClose(const char16_t* path, uint32_t generation);
    // Takes the openers of processes that no longer run off the table;
    // returns how many were taken off.
    uint32_t QVPurgeDeadOpeners();
    // Under the table mutex: the heap of database `databaseId` is about to
    // change until the mutex is given up. Should this process die before,
    // the database's sharers leave that heap for the file. The first heap
    // noted in a hold counts: it is the one the table named when the hold
    // began, which is the table a dead holder's successor puts back.
    void QVNoteChanging(uint32_t databaseId);

protected:
    // Called when the last opener of the current heap leaves while older
    // heaps are still held: the file must hold the current heap before it
    // goes. The table mutex is held.
    virtual QVStatus QVSaveBeforeHandover() { return QV_OK; }

    QVDBContextRoot* Root() const;
    CQVSharedHeap& TableHeap() { return m_heap; }

private:
    QVDBContextEntry* EntryAt(void* position) const;
    void RemoveRecordsAndEntry(void* position);
    // The table mutex, with the undo copy taken by the outermost hold of a
    // thread and put back after a holder that died.
    bool Lock();
    void Unlock();
    // The outermost hold's start: a dead holder's table put back, the copy taken.
    void BeginHold();
    void TakeUndoCopy();
    void RecoverFromDeadHolder();

    plat::Clock* m_pClock;
    CQVSharedHeap m_heap;
    std::unique_ptr<plat::NamedMapping> m_undoMapping;
    QVDBContextUndo* m_pUndo = nullptr;
    std::unique_ptr<CQVSharedList> m_entries;
    uint32_t m_processId;
    bool m_open = false;
};

// Whether two database paths name the same database.
bool QVSameDatabasePath(const char16_t* a, const char16_t* b);
