#include "core/database/db_context.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/thread/qvthread.h"
#include "plat/clock.h"
#include "plat/named_mapping.h"
#include "plat/path.h"
#include "plat/process.h"

// The table as the current holder found it when it took the mutex; length 0
// when no hold is under way (or none had changed anything yet).
struct QVDBContextUndo {
    uint32_t length;
    uint32_t changingId;  // the database heap being changed, 0 for none
    uint8_t image[kQVDBContextHeapSize];
};

namespace {

constexpr char kQVDBContextUndo[] = "QV_DB_CONTEXT_UNDO_0201";

// Holds of the table by this thread: the mutex is recursive, and only the
// outermost hold takes and drops the undo copy.
thread_local uint32_t t_tableHolds = 0;

std::u16string_view BoundedView(const char16_t* text) {
    std::size_t n = 0;
    while (n < kQVDBNameChars && text[n] != 0) ++n;
    return {text, n};
}

void CopyName(char16_t out[kQVDBNameChars], std::u16string_view text) {
    const std::size_t n = std::min(text.size(), kQVDBNameChars - 1);
    std::copy_n(text.data(), n, out);
    std::fill(out + n, out + kQVDBNameChars, u'\0');
}

// The file layer's form of a path; a path it refuses keeps its own text with
// both separators as one. Letters keep their case: here two paths that
// differ in case are two files, and one database must never stand for both.
std::string ComparableForm(const char16_t* path) {
    const std::u16string_view view = BoundedView(path);
    plat::MappedPath mapped;
    std::string out;
    if (plat::mapPath(view, mapped)) {
        out = mapped.native;
    } else {
        for (char16_t c : view) out += c == u'\\' ? '/' : c < 0x80 ? char(c) : '?';
    }
    return out;
}

void MakeName(char16_t out[kQVDBNameChars], const char* prefix, uint32_t id) {
    char text[40];
    std::snprintf(text, sizeof text, "%s%X", prefix, id);
    std::u16string wide(text, text + std::strlen(text));
    CopyName(out, wide);
}

// The generator the ids were always drawn from: the C library's linear
// congruential one, kept local so that no other code's random sequence moves.
uint32_t RandFromSeed(uint32_t seed) { return ((seed * 214013u + 2531011u) >> 16) & 0x7FFF; }

}  // namespace

bool QVSameDatabasePath(const char16_t* a, const char16_t* b) {
    return a != nullptr && b != nullptr && ComparableForm(a) == ComparableForm(b);
}

CQVDBContext::CQVDBContext(plat::Clock* clock)
    : m_pClock(clock ? clock : &plat::currentClock()), m_processId(plat::processId()) {
    if (m_heap.QVCreateSharedMemory(kQVDBContextHeap, kQVDBContextHeapSize, sizeof(QVDBContextRoot),
                                    kQVDBContextMutex, false) != QV_OK)
        return;
    // The undo section lives as long as the table: every process that has
    // the table open holds both. A new section is zero: no copy in it.
    char undoName[QV_MAX_OBJECT_NAME];
    bool undoExisted = false;
    if (QVBuildObjectName(kQVDBContextUndo, undoName, sizeof undoName))
        m_undoMapping =
            plat::NamedMapping::createOrOpen(undoName, sizeof(QVDBContextUndo), plat::Security::StackWide, undoExisted);
    if (m_undoMapping && m_undoMapping->size() >= sizeof(QVDBContextUndo))
        m_pUndo = static_cast<QVDBContextUndo*>(m_undoMapping->map());
    if (m_pUndo == nullptr) return;
    if (!m_heap.QVLockHeap()) return;
    auto* root = static_cast<QVDBContextRoot*>(static_cast<void*>(m_heap.LMBase()));
    m_entries = std::make_unique<CQVSharedList>(&root->entries, &m_heap);
    const bool outermost = t_tableHolds++ == 0;
    if (m_heap.QVExisted() && root->version == kQVDBContextVersion) {
        if (outermost) BeginHold();
        ++root->processCount;
    } else {
        m_pUndo->length = 0;
        *root = {kQVDBContextVersion, 1, kQVDBMaxDatabases, kQVDBMaxOpeners, {0, 0}};
        // Every database object holds the table: with a new table no process
        // has a database open, and the heaps still in memory are those of
        // openers that were killed.
        CQVSharedHeap::QVRemoveUnheldHeapsStartingWith(u"QVDBHEAPNAME");
        CQVSharedHeap::QVRemoveUnheldHeapsStartingWith(u"QVDBMUTEXNAME");
        if (outermost) BeginHold();
    }
    m_open = true;
    QVPurgeDeadOpeners();
    Unlock();
}

CQVDBContext::~CQVDBContext() {
    if (m_open && Lock()) {
        QVDBContextRoot* root = Root();
        if (root->processCount > 0) --root->processCount;
        Unlock();
    }
    m_entries.reset();
    if (m_pUndo) plat::NamedMapping::unmap(m_pUndo);
    m_undoMapping.reset();
    m_heap.QVReleaseSharedMemory();
}

bool CQVDBContext::Lock() {
    if (!m_heap.QVLockHeap()) return false;
    if (t_tableHolds++ == 0 && m_pUndo) BeginHold();
    return true;
}

void CQVDBContext::BeginHold() {
    // A copy left in place is a hold that never ended: its holder died.
    // The copy says so whoever took the abandoned mutex first, also a
    // process that was only laying or attaching the table's heap.
    if (m_pUndo->length != 0) RecoverFromDeadHolder();
    TakeUndoCopy();
}

void CQVDBContext::Unlock() {
    if (t_tableHolds > 0 && --t_tableHolds == 0 && m_pUndo) {
        m_pUndo->length = 0;
        m_pUndo->changingId = 0;
    }
    m_heap.QVUnlockHeap();
}

void CQVDBContext::TakeUndoCopy() {
    // The copy counts only once it is whole: a holder killed while copying
    // had changed nothing yet.
    m_pUndo->length = 0;
    m_pUndo->changingId = 0;
    const uint32_t used = std::min(m_heap.LMGetUsedSize(), kQVDBContextHeapSize);
    std::memcpy(m_pUndo->image, m_heap.LMBase(), used);
    m_pUndo->length = used;
}

void CQVDBContext::RecoverFromDeadHolder() {
    const uint32_t length = m_pUndo->length;
    if (length == 0 || length > kQVDBContextHeapSize) return;
    std::memcpy(m_heap.LMBase(), m_pUndo->image, length);
    const uint32_t changing = m_pUndo->changingId;
    if (changing == 0) return;
    for (void* position = m_entries->GetHeadPosition(); position != nullptr;) {
        auto* entry = static_cast<QVDBContextEntry*>(m_entries->GetNext(position));
        if (entry == nullptr || entry->databaseId != changing || entry->accessMode != QV_DB_ACCESS_SHARED) continue;
        // Every opener of that heap counts as an opener of an older one
        // now, and the file is the database: the next of them reloads it
        // into a new heap, and the others follow it there.
        entry->olderOpeners = static_cast<uint16_t>(entry->olderOpeners + entry->currentOpeners);
        entry->currentOpeners = 0;
        entry->generation += 1;
        entry->saved = 1;
    }
}

void CQVDBContext::QVNoteChanging(uint32_t databaseId) {
    if (m_open && t_tableHolds > 0 && m_pUndo->changingId == 0) m_pUndo->changingId = databaseId;
}

QVDBContextRoot* CQVDBContext::Root() const {
    return m_open ? static_cast<QVDBContextRoot*>(static_cast<void*>(m_heap.LMBase())) : nullptr;
}

bool CQVDBContext::QVLockTable() { return m_open && Lock(); }

void CQVDBContext::QVUnlockTable() {
    if (m_open) Unlock();
}

QVDBContextEntry* CQVDBContext::EntryAt(void* position) const {
    if (!m_open || position == nullptr) return nullptr;
    void* data = m_entries->GetAt(position);
    if (data == nullptr || m_heap.LMValidatePointer(data) != QV_OK) return nullptr;
    return static_cast<QVDBContextEntry*>(data);
}

void* CQVDBContext::QVFindEntry(const char16_t* path) {
    if (!m_open || path == nullptr) return nullptr;
    const std::string wanted = ComparableForm(path);
    void* found = nullptr;
    Lock();
    for (void* position = m_entries->GetHeadPosition(); position != nullptr && found == nullptr;) {
        void* node = position;
        const auto* entry = static_cast<const QVDBContextEntry*>(m_entries->GetNext(position));
        if (entry != nullptr && ComparableForm(entry->path) == wanted) found = node;
    }
    Unlock();
    return found;
}

bool CQVDBContext::QVCanAdd(const char16_t* path) {
    if (!m_open) return false;
    Lock();
    bool can;
    if (const QVDBContextEntry* entry = path ? EntryAt(QVFindEntry(path)) : nullptr)
        can = entry->openers < Root()->maxOpeners && entry->openers < kQVDBMaxOpeners;
    else
        can = uint32_t(m_entries->GetCount()) < std::min(Root()->maxDatabases, kQVDBMaxDatabases);
    Unlock();
    return can;
}

void* CQVDBContext::QVAddEntry(const QVDBContextEntry& entry) {
    if (!m_open) return nullptr;
    Lock();
    void* node = nullptr;
    if (QVCanAdd(nullptr)) {
        if (auto* copy = static_cast<QVDBContextEntry*>(m_heap.QVLockedAlloc(sizeof(QVDBContextEntry)))) {
            *copy = entry;
            copy->openRecords = {0, 0};
            node = m_entries->AddTail(copy);
            if (node == nullptr) m_heap.QVLockedFree(copy);
        }
    }
    Unlock();
    return node;
}

void CQVDBContext::RemoveRecordsAndEntry(void* position) {
    QVDBContextEntry* entry = EntryAt(position);
    if (entry == nullptr) return;
    CQVSharedList records(&entry->openRecords, &m_heap);
    while (void* record = records.RemoveHead()) m_heap.QVLockedFree(record);
    m_entries->RemoveAt(position);
    m_heap.QVLockedFree(entry);
}

void CQVDBContext::QVRemoveEntry(void* position) {
    if (!m_open) return;
    Lock();
    RemoveRecordsAndEntry(position);
    Unlock();
}

bool CQVDBContext::QVReadEntry(void* position, QVDBContextEntry& copy) {
    if (!m_open) return false;
    Lock();
    const QVDBContextEntry* entry = EntryAt(position);
    if (entry != nullptr) copy = *entry;
    Unlock();
    return entry != nullptr;
}

bool CQVDBContext::QVWriteEntry(void* position, const QVDBContextEntry& copy) {
    if (!m_open) return false;
    Lock();
    QVDBContextEntry* entry = EntryAt(position);
    if (entry != nullptr) {
        const QVSharedListRoot records = entry->openRecords;
        *entry = copy;
        entry->openRecords = records;
    }
    Unlock();
    return entry != nullptr;
}

std::unique_ptr<CQVSharedList> CQVDBContext::QVOpenRecords(void* position) {
    QVDBContextEntry* entry = EntryAt(position);
    return entry ? std::make_unique<CQVSharedList>(&entry->openRecords, &m_heap) : nullptr;
}

void* CQVDBContext::QVFindOpenRecord(CQVSharedList& records, uint32_t generation) {
    for (void* position = records.GetHeadPosition(); position != nullptr;) {
        void* node = position;
        const auto* record = static_cast<const QVDBOpenRecord*>(records.GetNext(position));
        if (record != nullptr && record->generation == generation && record->processId == m_processId) return node;
    }
    return nullptr;
}

void* CQVDBContext::QVAddOpenRecord(CQVSharedList& records, const QVDBOpenRecord& record) {
    auto* copy = static_cast<QVDBOpenRecord*>(m_heap.QVLockedAlloc(sizeof(QVDBOpenRecord)));
    if (copy == nullptr) return nullptr;
    *copy = record;
    void* node = records.AddTail(copy);
    if (node == nullptr) m_heap.QVLockedFree(copy);
    return node;
}

void CQVDBContext::QVRemoveOpenRecord(CQVSharedList& records, void* position) {
    void* record = position ? records.GetAt(position) : nullptr;
    if (record == nullptr) return;
    records.RemoveAt(position);
    m_heap.QVLockedFree(record);
}

bool CQVDBContext::QVReadOpenRecord(CQVSharedList& records, void* position, QVDBOpenRecord& copy) {
    const auto* record = static_cast<const QVDBOpenRecord*>(position ? records.GetAt(position) : nullptr);
    if (record != nullptr) copy = *record;
    return record != nullptr;
}

bool CQVDBContext::QVWriteOpenRecord(CQVSharedList& records, void* position, const QVDBOpenRecord& copy) {
    auto* record = static_cast<QVDBOpenRecord*>(position ? records.GetAt(position) : nullptr);
    if (record != nullptr) *record = copy;
    return record != nullptr;
}

void CQVDBContext::QVMakeNames(char16_t heapName[kQVDBNameChars], char16_t mutexName[kQVDBNameChars], uint32_t id) {
    MakeName(heapName, "QVDBHEAPNAME", id);
    MakeName(mutexName, "QVDBMUTEXNAME", id);
}

uint32_t CQVDBContext::QVNewDatabaseId(char16_t heapName[kQVDBNameChars], char16_t mutexName[kQVDBNameChars]) {
    const plat::SystemTime now = plat::toSystemTime(m_pClock->fileTime());
    uint32_t seed = uint32_t(now.year) + now.month + now.dayOfWeek + now.day + now.hour + now.minute + now.second +
                    now.milliseconds;
    Lock();
    auto inUse = [this](uint32_t id) {
        if (!m_open) return false;
        for (void* position = m_entries->GetHeadPosition(); position != nullptr;) {
            QVDBContextEntry* entry = static_cast<QVDBContextEntry*>(m_entries->GetNext(position));
            if (entry == nullptr) continue;
            if (entry->databaseId == id) return true;
            CQVSharedList records(&entry->openRecords, &m_heap);
            for (void* at = records.GetHeadPosition(); at != nullptr;) {
                const auto* record = static_cast<const QVDBOpenRecord*>(records.GetNext(at));
                if (record != nullptr && record->databaseId == id) return true;
            }
        }
        return false;
    };
    // The table holds far fewer ids than there are, so this ends quickly.
    uint32_t id = RandFromSeed(seed);
    for (uint32_t tries = 0; inUse(id) && tries < 0x8000; ++tries) {
        seed += 23;
        id = RandFromSeed(seed);
    }
    Unlock();
    QVMakeNames(heapName, mutexName, id);
    return id;
}

void* CQVDBContext::QVRegisterOpen(const char16_t* path, uint32_t generation, uint16_t accessMode, uint32_t id,
                                   uint32_t heapSize) {
    if (!QVLockTable()) return nullptr;
    QVPurgeDeadOpeners();
    void* position = QVFindEntry(path);
    QVDBContextEntry* entry = EntryAt(position);
    const QVDBOpenRecord fresh{generation, 1, id, heapSize, m_processId};
    void* result = nullptr;
    if (entry == nullptr) {
        QVDBContextEntry made{};
        CopyName(made.path, BoundedView(path));
        QVMakeNames(made.heapName, made.mutexName, id);
        made.databaseId = id;
        made.openers = made.currentOpeners = 1;
        made.heapSize = heapSize;
        made.generation = generation;
        made.accessMode = accessMode;
        position = QVAddEntry(made);
        if (auto records = QVOpenRecords(position)) {
            if (QVAddOpenRecord(*records, fresh) != nullptr)
                result = position;
            else
                QVRemoveEntry(position);
        }
    } else if (entry->openers < kQVDBMaxOpeners) {
        auto records = QVOpenRecords(position);
        if (entry->generation == generation) {
            // Only shared use lets a second opener onto the same heap.
            if (entry->accessMode == QV_DB_ACCESS_SHARED && accessMode == QV_DB_ACCESS_SHARED) {
                QVDBOpenRecord record{};
                void* own = QVFindOpenRecord(*records, generation);
                bool counted;
                if (own != nullptr && QVReadOpenRecord(*records, own, record)) {
                    ++record.openers;
                    counted = QVWriteOpenRecord(*records, own, record);
                } else {
                    counted = QVAddOpenRecord(*records, fresh) != nullptr;
                }
                if (counted) {
                    ++entry->openers;
                    ++entry->currentOpeners;
                    result = position;
                }
            }
        } else if (QVAddOpenRecord(*records, fresh) != nullptr) {
            ++entry->openers;
            entry->olderOpeners = static_cast<uint16_t>(entry->openers - 1);
            entry->currentOpeners = 1;
            QVMakeNames(entry->heapName, entry->mutexName, id);
            entry->databaseId = id;
            entry->heapSize = heapSize;
            entry->generation = generation;
            result = position;
        }
    }
    QVUnlockTable();
    return result;
}

int32_t CQVDBContext::QVRegisterClose(const char16_t* path, uint32_t generation) {
    if (!QVLockTable()) return 0;
    QVPurgeDeadOpeners();
    void* position = QVFindEntry(path);
    QVDBContextEntry* entry = EntryAt(position);
    auto records = QVOpenRecords(position);
    void* own = records ? QVFindOpenRecord(*records, generation) : nullptr;
    QVDBOpenRecord record{};
    if (own == nullptr || !QVReadOpenRecord(*records, own, record)) {
        QVUnlockTable();
        return 0;
    }
    auto dropOne = [&] {
        if (--record.openers == 0)
            QVRemoveOpenRecord(*records, own);
        else
            QVWriteOpenRecord(*records, own, record);
    };
    if (entry->openers <= 1) {
        // The last opener: every record goes with the entry, also one of an
        // older generation that a failed refresh left behind.
        RemoveRecordsAndEntry(position);
    } else if (generation != entry->generation) {
        --entry->openers;
        if (entry->olderOpeners > 0) --entry->olderOpeners;
        dropOne();
    } else if (entry->currentOpeners > 1) {
        --entry->openers;
        --entry->currentOpeners;
        dropOne();
    } else {
        QVSaveBeforeHandover();
        --entry->openers;
        entry->currentOpeners = 0;
        entry->saved = 1;
        QVRemoveOpenRecord(*records, own);
    }
    QVUnlockTable();
    return 1;
}

uint32_t CQVDBContext::QVPurgeDeadOpeners() {
    if (!QVLockTable()) return 0;
    uint32_t purged = 0;
    std::vector<uint32_t> leftHeaps;
    for (void* position = m_entries->GetHeadPosition(); position != nullptr;) {
        void* node = position;
        auto* entry = static_cast<QVDBContextEntry*>(m_entries->GetNext(position));
        if (entry == nullptr) continue;
        CQVSharedList records(&entry->openRecords, &m_heap);
        for (void* at = records.GetHeadPosition(); at != nullptr;) {
            void* recordNode = at;
            const auto* record = static_cast<const QVDBOpenRecord*>(records.GetNext(at));
            if (record == nullptr || record->processId == m_processId || plat::processExists(record->processId))
                continue;
            const uint16_t gone = static_cast<uint16_t>(std::min<uint32_t>(record->openers, entry->openers));
            const bool current = record->generation == entry->generation;
            uint16_t& ofGeneration = current ? entry->currentOpeners : entry->olderOpeners;
            ofGeneration = static_cast<uint16_t>(ofGeneration - std::min(ofGeneration, gone));
            entry->openers = static_cast<uint16_t>(entry->openers - gone);
            // The current heap lost its last opener while older heaps are
            // held: as when that opener closes, the file is the database
            // now. Every change it reported was in the file before it said
            // so, and nobody can open its heap any more.
            if (current && entry->currentOpeners == 0 && entry->openers > 0) entry->saved = 1;
            purged += gone;
            leftHeaps.push_back(record->databaseId);
            QVRemoveOpenRecord(records, recordNode);
        }
        if (entry->openers == 0) RemoveRecordsAndEntry(node);
    }
    // A killed process keeps no heap alive, but leaves its objects behind,
    // with the database's records in them: gone with their last holder.
    for (uint32_t id : leftHeaps) {
        char16_t heapName[kQVDBNameChars], mutexName[kQVDBNameChars];
        QVMakeNames(heapName, mutexName, id);
        CQVSharedHeap::QVRemoveUnheldHeap(heapName, mutexName);
    }
    QVUnlockTable();
    return purged;
}
