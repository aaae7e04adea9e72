// The record operations of the database: store, delete, the user list and
// record, the BLOB, and the sizes records take.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include "core/database/database.h"
#include "core/template/template_data.h"
#include "database/database_image.h"
#include "database/operation.h"
#include "database/record_lists.h"
#include "plat/text.h"

namespace {

constexpr uint32_t kPlanningTemplateBytes = 2000;

uint64_t RoundUp(uint64_t bytes, uint64_t to) { return (bytes + to - 1) / to * to; }

}  // namespace

CQVDatabase::Operation::Operation(CQVDatabase& database, Kind kind) : m_db(database) {
    if (!m_db.QVLock()) {
        m_status = m_db.QVIsOpen() ? QVStatus(QV_DB_REFRESH_FAILED) : QVStatus(QV_FUNCTION_FAILED);
        return;
    }
    m_locked = true;
    if (m_db.QVRefresh() != QV_OK) {
        m_status = QV_DB_REFRESH_FAILED;
        return;
    }
    if (kind != kRead) m_db.QVNoteChanging(m_db.m_databaseId);
    if (kind != kChange || !KeepImage()) return;
    // A writer killed half-way (here or in another process) may have left
    // the heap damaged: the change starts from the file instead, which
    // holds every change reported done, and every sharer follows it there.
    if (!m_db.m_memoryOnly && !QVIsSoundImage(m_image.get(), m_imageSize)) {
        m_image.reset();
        if (m_db.QVReload() != QV_OK)
            m_status = QV_DB_REFRESH_FAILED;
        else
            KeepImage();
    }
}

bool CQVDatabase::Operation::KeepImage() {
    CQVSharedHeap& heap = *m_db.m_pHeap;
    m_imageSize = heap.LMTotalSize();
    m_image.reset(new (std::nothrow) uint8_t[m_imageSize]);
    if (!m_image) {
        m_status = QV_OUT_OF_MEMORY;
        return false;
    }
    heap.QVLockHeap();
    std::memcpy(m_image.get(), heap.LMBase(), m_imageSize);
    heap.QVUnlockHeap();
    return true;
}

CQVDatabase::Operation::~Operation() {
    if (!m_kept) PutBack();
    if (m_locked) m_db.QVUnlock();
}

void CQVDatabase::Operation::PutBack() {
    if (!m_image || !m_db.QVIsOpen()) return;
    CQVSharedHeap& heap = *m_db.m_pHeap;
    heap.QVLockHeap();
    TakeImage(heap, m_image.get(), m_imageSize);
    heap.QVUnlockHeap();
    m_image.reset();
}

QVStatus CQVDatabase::Operation::Keep(bool save) {
    if (save) {
        const QVStatus saved = m_db.QVSaveFile();
        // The heap is damaged (a writer killed half-way, here or in another
        // process): the database goes on from its file, which holds every
        // change reported done, and every sharer follows it there. This
        // change is not made.
        if (saved == QV_DB_FILE_CORRUPT && !m_db.m_memoryOnly && m_db.QVReload() == QV_OK) m_image.reset();
        if (saved != QV_OK) return saved;
    }
    m_kept = true;
    return QV_OK;
}

bool CQVDatabase::QVIsValidUserId(const char16_t* userId) {
    if (userId == nullptr) return false;
    const std::size_t length = plat::wideLength(userId, kQVUserIdChars);
    return length >= 1 && length <= kQVUserIdMaxLength;
}

uint64_t CQVDatabase::QVRecordSpace(uint16_t type, uint32_t count, uint32_t dataLength) {
    uint64_t bytes;
    switch (type) {
        case kQVUserRecordType: bytes = sizeof(QVDBUserRecord) + QLHeap::kHeaderSize; break;
        case kQVFingerRecordType: bytes = sizeof(QVDBFingerRecord) + QLHeap::kHeaderSize; break;
        case kQVAuthRecordType:
        case kQVBlobRecordType: bytes = uint64_t(dataLength) + kQVDataRecordOverhead + QLHeap::kHeaderSize; break;
        default: bytes = uint64_t(dataLength) + sizeof(QVDBTemplateRecord) + QLHeap::kHeaderSize; break;
    }
    // The list node that holds the record, with its block header.
    const uint64_t node = sizeof(QVSharedListNode) + QLHeap::kHeaderSize;
    return (RoundUp(bytes, 8) + node) * count;
}

uint32_t CQVDatabase::QVComputeDatabaseSize(uint32_t users, uint32_t blobBytes, uint32_t fingersPerUser,
                                            uint32_t authBytes) {
    const uint64_t fingers = uint64_t(users) * fingersPerUser;
    if (fingers > UINT32_MAX) return 0;
    uint64_t bytes = kQVDatabaseHeaderSize + QVRecordSpace(kQVUserRecordType, users, 0) +
                     QVRecordSpace(kQVFingerRecordType, uint32_t(fingers), 0) +
                     QVRecordSpace(QV_TEMPLATE_VASK_SMALL_REFERENCE, uint32_t(fingers), kPlanningTemplateBytes);
    if (blobBytes != 0) bytes += QVRecordSpace(kQVBlobRecordType, users, blobBytes);
    if (authBytes != 0) bytes += QVRecordSpace(kQVAuthRecordType, 1, authBytes);
    bytes = RoundUp(bytes, 16);
    return bytes > INT32_MAX ? 0 : uint32_t(bytes);
}

QVStatus CQVDatabase::StoreItems(const char16_t* userId, uint16_t finger, const Item* items, uint32_t count,
                                 bool newFinger) {
    uint64_t room = QVRecordSpace(kQVUserRecordType, 1, 0) + QVRecordSpace(kQVFingerRecordType, 1, 0);
    for (uint32_t i = 0; i < count; ++i) room += QVRecordSpace(items[i].type, 1, items[i].length);
    if (room > INT32_MAX || QVEnsureRoom(uint32_t(room), true, nullptr) != QV_OK) return QV_OUT_OF_MEMORY;

    CQVDBRecords records(*m_pHeap, *m_pHeader);
    QVDBUserRecord* user = records.FindUser(userId).record;
    if (user == nullptr) user = records.AddUser(userId);
    if (user == nullptr) return QV_OUT_OF_MEMORY;
    auto found = records.FindFinger(*user, finger);
    if (found && newFinger) {
        records.RemoveFinger(*user, found.node);
        found = {};
    }
    QVDBFingerRecord* fingerRecord = found ? found.record : records.AddFinger(*user, finger);
    if (fingerRecord == nullptr) return QV_OUT_OF_MEMORY;
    for (uint32_t i = 0; i < count; ++i)
        if (!records.PutTemplate(*fingerRecord, items[i].type, items[i].data, items[i].length))
            return QV_OUT_OF_MEMORY;
    return QV_OK;
}

QVStatus CQVDatabase::QVStoreTemplate(const char16_t* userId, uint16_t finger, uint32_t type, const uint8_t* data,
                                      uint32_t length, bool save) {
    if (!QVIsOpen()) return QV_FUNCTION_FAILED;
    if (!QVIsValidUserId(userId)) return QV_DB_INVALID_USER_ID;
    if (data == nullptr || length == 0 || type > UINT16_MAX) return QV_FUNCTION_FAILED;
    Operation change(*this, Operation::kChange);
    if (change.Status() != QV_OK) return change.Status();
    const Item item{uint16_t(type), data, length};
    QVStatus status = StoreItems(userId, finger, &item, 1, false);
    if (status == QV_OK) status = change.Keep(save);
    if (status != QV_OK) return status;
    QVEnsureRoom(0, false, nullptr);
    QVMarkChanged();
    return QV_OK;
}

QVStatus CQVDatabase::QVDeleteUser(const char16_t* userId) {
    if (!QVIsOpen()) return QV_FUNCTION_FAILED;
    if (!QVIsValidUserId(userId)) return QV_DB_INVALID_USER_ID;
    Operation change(*this, Operation::kChange);
    if (change.Status() != QV_OK) return change.Status();
    CQVDBRecords records(*m_pHeap, *m_pHeader);
    const auto user = records.FindUser(userId);
    if (!user) return QV_DB_USER_NOT_FOUND;
    records.RemoveUser(user.node);
    const QVStatus status = change.Keep(true);
    if (status == QV_OK) QVMarkChanged();
    return status;
}

QVStatus CQVDatabase::QVDeleteAllUsers() {
    if (!QVIsOpen()) return QV_FUNCTION_FAILED;
    Operation change(*this, Operation::kChange);
    if (change.Status() != QV_OK) return change.Status();
    CQVDBRecords(*m_pHeap, *m_pHeader).RemoveAllUsers();
    const QVStatus status = change.Keep(true);
    if (status == QV_OK) QVMarkChanged();
    return status;
}

QVStatus CQVDatabase::QVDeleteFinger(const char16_t* userId, uint16_t finger, bool raiseCounter) {
    if (!QVIsOpen()) return QV_FUNCTION_FAILED;
    if (!QVIsValidUserId(userId)) return QV_DB_INVALID_USER_ID;
    Operation change(*this, Operation::kChange);
    if (change.Status() != QV_OK) return change.Status();
    CQVDBRecords records(*m_pHeap, *m_pHeader);
    const auto user = records.FindUser(userId);
    if (!user) return QV_DB_USER_NOT_FOUND;
    const auto found = records.FindFinger(*user.record, finger);
    if (!found) return QV_DB_FINGER_NOT_FOUND;
    records.RemoveFinger(*user.record, found.node);
    const QVStatus status = change.Keep(true);
    if (status == QV_OK && raiseCounter) QVMarkChanged();
    return status;
}

uint32_t CQVDatabase::QVGetUserCount() {
    Operation read(*this, Operation::kRead);
    if (read.Status() != QV_OK) return 0;
    return CQVDBRecords(*m_pHeap, *m_pHeader).CountUsers();
}

QVStatus CQVDatabase::QVGetUserRecord(const char16_t* userId, QVDBUserRecordReply* reply) {
    if (!QVIsOpen()) return QV_FUNCTION_FAILED;
    if (!QVIsValidUserId(userId)) return QV_DB_INVALID_USER_ID;
    if (reply == nullptr) return QV_FUNCTION_FAILED;
    Operation read(*this, Operation::kRead);
    if (read.Status() != QV_OK) return read.Status();
    CQVDBRecords records(*m_pHeap, *m_pHeader);
    const auto user = records.FindUser(userId);
    if (!user) return QV_DB_USER_NOT_FOUND;
    constexpr uint32_t kMostFingers = std::size(QVDBUserRecordReply{}.fingers);
    uint32_t count = 0;
    uint16_t fingers[kMostFingers] = {};
    records.ForEachFinger(*user.record, [&](QVDBFingerRecord& finger) {
        if (count < kMostFingers) fingers[count++] = finger.finger;
    });
    reply->fingerCount = count;
    std::copy(std::begin(fingers), std::end(fingers), reply->fingers);
    std::copy(std::begin(user.record->userId), std::end(user.record->userId), reply->userId);
    reply->userId[kQVUserIdChars - 1] = u'\0';
    return QV_OK;
}

QVDBUserList* CQVDatabase::QVGetUserList() {
    Operation read(*this, Operation::kRead);
    if (read.Status() != QV_OK) return nullptr;
    CQVDBRecords records(*m_pHeap, *m_pHeader);
    const uint32_t count = records.CountUsers();
    const uint32_t length = uint32_t(sizeof(QVDBUserList)) + count * uint32_t(kQVUserIdChars * sizeof(char16_t));
    auto* list = static_cast<QVDBUserList*>(std::malloc(length));
    if (list == nullptr) return nullptr;
    list->length = length;
    list->count = count;
    auto* ids = reinterpret_cast<char16_t*>(list + 1);
    uint32_t i = 0;
    records.ForEachUser([&](QVDBUserRecord& user) {
        char16_t* id = ids + std::size_t(i++) * kQVUserIdChars;
        std::copy(std::begin(user.userId), std::end(user.userId), id);
        id[kQVUserIdChars - 1] = u'\0';
    });
    return list;
}

QVStatus CQVDatabase::QVGetBlobDataSize(const char16_t* userId, uint32_t* length) {
    if (!QVIsOpen() || length == nullptr) return QV_FUNCTION_FAILED;
    if (!QVIsValidUserId(userId)) return QV_DB_INVALID_USER_ID;
    Operation read(*this, Operation::kRead);
    if (read.Status() != QV_OK) return read.Status();
    CQVDBRecords records(*m_pHeap, *m_pHeader);
    const auto user = records.FindUser(userId);
    if (!user) return QV_DB_USER_NOT_FOUND;
    const QVDBDataRecord* blob = records.Blob(*user.record);
    *length = blob ? blob->dataLength : 0;
    return QV_OK;
}

QVStatus CQVDatabase::QVGetBlobData(const char16_t* userId, uint8_t* buffer, uint32_t bufferSize,
                                    uint32_t* copied) {
    if (!QVIsOpen() || buffer == nullptr || bufferSize == 0 || copied == nullptr) return QV_FUNCTION_FAILED;
    if (!QVIsValidUserId(userId)) return QV_DB_INVALID_USER_ID;
    Operation read(*this, Operation::kRead);
    if (read.Status() != QV_OK) return read.Status();
    CQVDBRecords records(*m_pHeap, *m_pHeader);
    const auto user = records.FindUser(userId);
    if (!user) return QV_DB_USER_NOT_FOUND;
    const QVDBDataRecord* blob = records.Blob(*user.record);
    const uint32_t n = blob ? std::min(blob->dataLength, bufferSize) : 0;
    if (n > 0) std::memcpy(buffer, blob + 1, n);
    *copied = n;
    return QV_OK;
}

QVStatus CQVDatabase::QVSetBlobData(const char16_t* userId, const uint8_t* data, uint32_t length) {
    if (!QVIsOpen() || (data == nullptr && length != 0)) return QV_FUNCTION_FAILED;
    if (!QVIsValidUserId(userId)) return QV_DB_INVALID_USER_ID;
    Operation change(*this, Operation::kChange);
    if (change.Status() != QV_OK) return change.Status();
    if (!CQVDBRecords(*m_pHeap, *m_pHeader).FindUser(userId)) return QV_DB_USER_NOT_FOUND;
    const uint64_t room = QVRecordSpace(kQVBlobRecordType, 1, length);
    if (length != 0 && (room > INT32_MAX || QVEnsureRoom(uint32_t(room), true, nullptr) != QV_OK))
        return QV_OUT_OF_MEMORY;
    // Found again: growing moves the records to another heap.
    CQVDBRecords records(*m_pHeap, *m_pHeader);
    const auto user = records.FindUser(userId);
    if (!user) return QV_DB_USER_NOT_FOUND;
    if (!records.SetBlob(*user.record, data, length)) return QV_OUT_OF_MEMORY;
    const QVStatus status = change.Keep(true);
    if (status != QV_OK) return status;
    if (length != 0) QVEnsureRoom(0, false, nullptr);
    QVMarkChanged();
    return QV_OK;
}

void QVMakeVerifyUserId(uint32_t index, char16_t id[kQVUserIdChars]) {
    std::fill(id, id + kQVUserIdChars, u'\0');
    const uint32_t value = index + 1;
    for (int i = 0; i < 4; ++i) {
        const auto byte = char16_t(value >> (8 * i) & 0xFF);
        if (byte == 0) break;
        id[i] = byte;
    }
}

uint32_t QVDecodeVerifyUserId(const char16_t id[kQVUserIdChars]) {
    uint32_t value = 0;
    for (int i = 0; i < 4 && id[i] != u'\0'; ++i) value |= uint32_t(id[i] & 0xFF) << (8 * i);
    return value - 1;
}
