#pragma once
// The database enumerator, through which the matcher adapters search a
// database: it walks the users, their fingers and their templates once, in
// list order (the order they were added), lists the templates of the kinds
// asked for, and then hands out each listed template's data with its user
// and finger or, in the memory-only verify database, the caller's template
// index.
//
// Contract: a listing that finds something keeps the database locked (the
// context-table mutex, QVLock) until the enumerator is destroyed, so that
// the listed records stay where they are: no process can change any
// database meanwhile, so keep the matching short and destroy the enumerator
// right after it. The pointers it hands out are valid until then, and only
// while the thread that holds the lock changes nothing in the database
// either. A listing that finds nothing leaves the database unlocked. The
// database outlives the enumerator; both belong to one thread.
#include <cstdint>
#include <vector>

#include "core/database/db_records.h"

class CQVDatabase;

// Kinds of template, as bits of a kind mask.
enum : uint32_t {
    QV_DB_KIND_VASK_SMALL = 1,  // type 256
    QV_DB_KIND_VASK_FULL = 2,   // type 257
    QV_DB_KIND_M2 = 4,          // type 267
    QV_DB_KIND_COMBO = 8,       // type 300
};

class CQVDBEnumerator {
public:
    // Usable when `database` is given and open.
    explicit CQVDBEnumerator(CQVDatabase* database);
    ~CQVDBEnumerator();
    CQVDBEnumerator(const CQVDBEnumerator&) = delete;
    CQVDBEnumerator& operator=(const CQVDBEnumerator&) = delete;

    // The number of templates listed of every user, or of the user with
    // `userId` (0 when the id is not a valid one or no user has it), whose
    // kind bit is in `kindMask`. A new listing replaces the last one.
    uint32_t QVEnumerateAll(uint32_t kindMask);
    uint32_t QVEnumerateUser(const char16_t* userId, uint32_t kindMask);

    // About listed template i: its type, 0 when i is out of range.
    uint16_t QVGetTemplateType(uint32_t i) const;
    // Its data (after the record's 8-byte head) and their length; null when
    // i is out of range. `type` and `length` may be null.
    const uint8_t* QVGetTemplateData(uint32_t i, uint16_t* type, uint32_t* length) const;
    // 1 with its user's id (24 characters) and its finger; 0 when i is out of
    // range or an output is missing.
    int32_t QVGetUserAndFinger(uint32_t i, char16_t userId[kQVUserIdChars], uint16_t* finger) const;
    // 1 with the caller's index of the template, decoded from the made-up
    // user id it was stored under, and its finger; 0 unless the database is
    // the memory-only verify database, and as QVGetUserAndFinger.
    int32_t QVGetVerifyIndex(uint32_t i, uint32_t* index, uint16_t* finger) const;

    // Whether this enumerator holds the database's lock.
    bool QVHoldsLock() const { return m_locked; }

private:
    struct Entry {
        const QVDBUserRecord* user;
        const QVDBFingerRecord* finger;
        const QVDBTemplateRecord* record;
        uint16_t type;
    };

    uint32_t Enumerate(const char16_t* userId, uint32_t kindMask);
    void Unlock();

    CQVDatabase* m_pDatabase;
    bool m_usable;
    bool m_locked = false;
    std::vector<Entry> m_entries;
};
