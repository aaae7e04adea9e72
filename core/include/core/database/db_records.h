#pragma once
// The records of a fingerprint database and the replies made from them.
//
// Records are blocks of the database heap, little-endian, type first. The
// header's lists hold the users and the authentication record; each user
// holds the lists of its fingers and of its BLOB (at most one), each finger
// the list of its templates (at most one of each type). Every record starts
// 4-byte aligned, as every heap block does.
#include <cstddef>
#include <cstdint>

#include "core/ops_records.h"
#include "core/heap/sharedlist.h"

inline constexpr uint16_t kQVUserRecordType = 100;
inline constexpr uint16_t kQVFingerRecordType = 101;
inline constexpr uint16_t kQVAuthRecordType = 612;
inline constexpr uint16_t kQVBlobRecordType = 613;

// A user id has 1 to 23 characters, so that it always ends with a 0 inside
// its 24-character field: a longer one is refused, never cut.
inline constexpr std::size_t kQVUserIdMaxLength = kQVUserIdChars - 1;

struct QVDBUserRecord {
    uint16_t type;  // 100
    uint16_t unset;
    uint32_t totalLength;  // 72
    char16_t userId[kQVUserIdChars];
    QVSharedListRoot fingers;
    QVSharedListRoot blob;
};
static_assert(sizeof(QVDBUserRecord) == 72 && offsetof(QVDBUserRecord, fingers) == 56);

struct QVDBFingerRecord {
    uint16_t type;  // 101
    uint16_t unset;
    uint32_t totalLength;  // 20
    QVSharedListRoot templates;
    uint16_t finger;
    uint16_t unset2;
};
static_assert(sizeof(QVDBFingerRecord) == 20 && offsetof(QVDBFingerRecord, finger) == 16);

// A template record: this head, then the template data.
struct QVDBTemplateRecord {
    uint16_t type;  // the template type
    uint16_t unset;
    uint32_t totalLength;  // data length + 8
};
static_assert(sizeof(QVDBTemplateRecord) == 8);

// The authentication record and the BLOB: this head, the data, 3 spare bytes.
struct QVDBDataRecord {
    uint16_t type;  // 612 or 613
    uint16_t unset;
    uint32_t totalLength;  // data length + 15
    uint32_t dataLength;
};
static_assert(sizeof(QVDBDataRecord) == 12);
inline constexpr uint32_t kQVDataRecordOverhead = 15;

// The reply about one user: its fingers in list order (ten at most, and the
// count says how many of them are filled) and its id.
struct QVDBUserRecordReply {
    uint32_t unset;
    uint32_t fingerCount;
    uint16_t fingers[10];
    char16_t userId[kQVUserIdChars];
};
static_assert(sizeof(QVDBUserRecordReply) == 76 && offsetof(QVDBUserRecordReply, userId) == 28);

// The user list: this head, then `count` ids of 24 wide characters.
struct QVDBUserList {
    uint32_t length;  // count * 48 + 8
    uint32_t count;
};
static_assert(sizeof(QVDBUserList) == 8);

inline const char16_t* QVUserListId(const QVDBUserList* list, uint32_t i) {
    return reinterpret_cast<const char16_t*>(list + 1) + std::size_t(i) * kQVUserIdChars;
}

// The verify database keeps the caller's i-th template under a made-up user
// id: the bytes of i + 1, lowest first, one a character, up to the first 0.
// So the 256th template (i + 1 = 0x100) gets an empty id, which is refused.
void QVMakeVerifyUserId(uint32_t index, char16_t id[kQVUserIdChars]);
// The index back from such an id.
uint32_t QVDecodeVerifyUserId(const char16_t id[kQVUserIdChars]);
