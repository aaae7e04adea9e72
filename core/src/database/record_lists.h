#pragma once
// The record lists of one database heap, walked and changed by the database
// inside its lock. The heap is shared with every process of the stack and
// read from files, so nothing it holds is believed blindly: a record is
// taken only when it lies in a used heap block of its own, 4-byte aligned,
// with the type and the lengths of its kind inside that block, and no walk
// follows a list further than the heap has room for nodes. Whatever is not
// sound is passed over as if it were not there.
//
// Pointers into the heap stay valid until the heap is grown or replaced.
#include <cstdint>

#include "core/database/db_header.h"
#include "core/database/db_records.h"
#include "core/heap/sharedheap.h"
#include "core/heap/sharedlist.h"

class CQVDBRecords {
public:
    CQVDBRecords(CQVSharedHeap& heap, QVDatabaseHeader& header) : m_heap(heap), m_header(header) {}

    // A record and the list node that holds it.
    template <class Record>
    struct Found {
        Record* record = nullptr;
        void* node = nullptr;
        explicit operator bool() const { return record != nullptr; }
    };

    Found<QVDBUserRecord> FindUser(const char16_t* userId);
    // Null when the heap has no room.
    QVDBUserRecord* AddUser(const char16_t* userId);
    // With its BLOB and its fingers.
    void RemoveUser(void* node);
    void RemoveAllUsers();
    uint32_t CountUsers();

    Found<QVDBFingerRecord> FindFinger(QVDBUserRecord& user, uint16_t finger);
    QVDBFingerRecord* AddFinger(QVDBUserRecord& user, uint16_t finger);
    // With its templates.
    void RemoveFinger(QVDBUserRecord& user, void* node);

    // Puts the template in place of the finger's template of its type, or at
    // the end of its list. False when the heap has no room (nothing changes).
    bool PutTemplate(QVDBFingerRecord& finger, uint16_t type, const uint8_t* data, uint32_t length);

    QVDBDataRecord* Blob(QVDBUserRecord& user);
    // Replaces the BLOB; a length of 0 removes it. False without room
    // (nothing changes).
    bool SetBlob(QVDBUserRecord& user, const uint8_t* data, uint32_t length);

    // Calls `visit` for every sound record of a list, in list order.
    template <class Visit>
    void ForEachUser(Visit&& visit) {
        Walk(&m_header.users, [&](void* data, void*) {
            if (auto* user = AsUser(data)) visit(*user);
        });
    }
    template <class Visit>
    void ForEachFinger(QVDBUserRecord& user, Visit&& visit) {
        Walk(&user.fingers, [&](void* data, void*) {
            if (auto* finger = AsFinger(data)) visit(*finger);
        });
    }
    // visit(record, data, data length)
    template <class Visit>
    void ForEachTemplate(QVDBFingerRecord& finger, Visit&& visit) {
        Walk(&finger.templates, [&](void* data, void*) {
            if (auto* record = AsTemplate(data))
                visit(*record, reinterpret_cast<const uint8_t*>(record + 1),
                      record->totalLength - uint32_t(sizeof(QVDBTemplateRecord)));
        });
    }

private:
    // Bytes of the used heap block whose data starts at `data`; 0 when it is none.
    uint32_t BlockRoom(const void* data) const;
    QVDBUserRecord* AsUser(void* data) const;
    QVDBFingerRecord* AsFinger(void* data) const;
    QVDBTemplateRecord* AsTemplate(void* data) const;
    QVDBDataRecord* AsDataRecord(void* data, uint16_t type) const;

    // visit(data, node) for each node of the list at `root`; the node may be
    // removed by the visit.
    template <class Visit>
    void Walk(QVSharedListRoot* root, Visit&& visit) {
        CQVSharedList list(root, &m_heap);
        const uint32_t most = m_heap.LMTotalSize() / sizeof(QVSharedListNode);
        void* position = list.GetHeadPosition();
        for (uint32_t n = 0; position != nullptr && n < most; ++n) {
            void* node = position;
            void* data = list.GetNext(position);
            visit(data, node);
        }
    }
    // Unlinks the node and frees its record when the record is sound.
    void Unlink(QVSharedListRoot* root, void* node, void* record);
    void* Allocate(uint32_t bytes);

    CQVSharedHeap& m_heap;
    QVDatabaseHeader& m_header;
};
