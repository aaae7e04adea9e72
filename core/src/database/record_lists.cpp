#include "database/record_lists.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "heap/blockheader.h"

namespace {

bool SameId(const char16_t stored[kQVUserIdChars], const char16_t* userId) {
    for (std::size_t i = 0; i < kQVUserIdChars; ++i) {
        if (stored[i] != userId[i]) return false;
        if (userId[i] == u'\0') return true;
    }
    return false;
}

}  // namespace

uint32_t CQVDBRecords::BlockRoom(const void* data) const {
    if (data == nullptr || reinterpret_cast<uintptr_t>(data) % 4 != 0 || m_heap.LMValidatePointer(data) != QV_OK)
        return 0;
    const heapimage::BlockHeader block = heapimage::load(static_cast<const uint8_t*>(data) - QLHeap::kHeaderSize);
    return block.type == heapimage::kUsed ? uint32_t(block.size) - QLHeap::kHeaderSize : 0;
}

QVDBUserRecord* CQVDBRecords::AsUser(void* data) const {
    auto* user = static_cast<QVDBUserRecord*>(data);
    if (BlockRoom(data) < sizeof(QVDBUserRecord) || user->type != kQVUserRecordType ||
        user->totalLength != sizeof(QVDBUserRecord))
        return nullptr;
    return user;
}

QVDBFingerRecord* CQVDBRecords::AsFinger(void* data) const {
    auto* finger = static_cast<QVDBFingerRecord*>(data);
    if (BlockRoom(data) < sizeof(QVDBFingerRecord) || finger->type != kQVFingerRecordType ||
        finger->totalLength != sizeof(QVDBFingerRecord))
        return nullptr;
    return finger;
}

QVDBTemplateRecord* CQVDBRecords::AsTemplate(void* data) const {
    auto* record = static_cast<QVDBTemplateRecord*>(data);
    const uint32_t room = BlockRoom(data);
    if (room < sizeof(QVDBTemplateRecord) || record->totalLength < sizeof(QVDBTemplateRecord) ||
        record->totalLength > room)
        return nullptr;
    return record;
}

QVDBDataRecord* CQVDBRecords::AsDataRecord(void* data, uint16_t type) const {
    auto* record = static_cast<QVDBDataRecord*>(data);
    const uint32_t room = BlockRoom(data);
    if (room < sizeof(QVDBDataRecord) || record->type != type ||
        uint64_t(record->dataLength) + kQVDataRecordOverhead != record->totalLength || record->totalLength > room)
        return nullptr;
    return record;
}

void* CQVDBRecords::Allocate(uint32_t bytes) {
    void* block = m_heap.QVLockedAlloc(bytes);
    if (block != nullptr) std::memset(block, 0, bytes);
    return block;
}

void CQVDBRecords::Unlink(QVSharedListRoot* root, void* node, void* record) {
    CQVSharedList(root, &m_heap).RemoveAt(node);
    if (BlockRoom(record) != 0) m_heap.QVLockedFree(record);
}

CQVDBRecords::Found<QVDBUserRecord> CQVDBRecords::FindUser(const char16_t* userId) {
    Found<QVDBUserRecord> found;
    Walk(&m_header.users, [&](void* data, void* node) {
        QVDBUserRecord* user = found ? nullptr : AsUser(data);
        if (user != nullptr && SameId(user->userId, userId)) found = {user, node};
    });
    return found;
}

QVDBUserRecord* CQVDBRecords::AddUser(const char16_t* userId) {
    auto* user = static_cast<QVDBUserRecord*>(Allocate(sizeof(QVDBUserRecord)));
    if (user == nullptr) return nullptr;
    user->type = kQVUserRecordType;
    user->totalLength = sizeof(QVDBUserRecord);
    std::copy_n(userId, std::char_traits<char16_t>::length(userId), user->userId);
    if (CQVSharedList(&m_header.users, &m_heap).AddTail(user) == nullptr) {
        m_heap.QVLockedFree(user);
        return nullptr;
    }
    return user;
}

void CQVDBRecords::RemoveUser(void* node) {
    CQVSharedList users(&m_header.users, &m_heap);
    if (QVDBUserRecord* user = AsUser(users.GetAt(node))) {
        SetBlob(*user, nullptr, 0);
        Walk(&user->fingers, [&](void*, void* finger) { RemoveFinger(*user, finger); });
    }
    Unlink(&m_header.users, node, users.GetAt(node));
}

void CQVDBRecords::RemoveAllUsers() {
    Walk(&m_header.users, [&](void*, void* node) { RemoveUser(node); });
}

uint32_t CQVDBRecords::CountUsers() {
    uint32_t count = 0;
    ForEachUser([&](QVDBUserRecord&) { ++count; });
    return count;
}

CQVDBRecords::Found<QVDBFingerRecord> CQVDBRecords::FindFinger(QVDBUserRecord& user, uint16_t number) {
    Found<QVDBFingerRecord> found;
    Walk(&user.fingers, [&](void* data, void* node) {
        QVDBFingerRecord* finger = found ? nullptr : AsFinger(data);
        if (finger != nullptr && finger->finger == number) found = {finger, node};
    });
    return found;
}

QVDBFingerRecord* CQVDBRecords::AddFinger(QVDBUserRecord& user, uint16_t number) {
    auto* finger = static_cast<QVDBFingerRecord*>(Allocate(sizeof(QVDBFingerRecord)));
    if (finger == nullptr) return nullptr;
    finger->type = kQVFingerRecordType;
    finger->totalLength = sizeof(QVDBFingerRecord);
    finger->finger = number;
    if (CQVSharedList(&user.fingers, &m_heap).AddTail(finger) == nullptr) {
        m_heap.QVLockedFree(finger);
        return nullptr;
    }
    return finger;
}

void CQVDBRecords::RemoveFinger(QVDBUserRecord& user, void* node) {
    CQVSharedList fingers(&user.fingers, &m_heap);
    if (QVDBFingerRecord* finger = AsFinger(fingers.GetAt(node)))
        Walk(&finger->templates, [&](void* data, void* item) { Unlink(&finger->templates, item, data); });
    Unlink(&user.fingers, node, fingers.GetAt(node));
}

bool CQVDBRecords::PutTemplate(QVDBFingerRecord& finger, uint16_t type, const uint8_t* data, uint32_t length) {
    if (length > UINT32_MAX - sizeof(QVDBTemplateRecord)) return false;
    const uint32_t total = length + uint32_t(sizeof(QVDBTemplateRecord));
    auto* record = static_cast<QVDBTemplateRecord*>(Allocate(total));
    if (record == nullptr) return false;
    record->type = type;
    record->totalLength = total;
    std::memcpy(record + 1, data, length);
    // The old one goes only once the new one is in.
    void* old = nullptr;
    Walk(&finger.templates, [&](void* stored, void* node) {
        const QVDBTemplateRecord* existing = AsTemplate(stored);
        if (old == nullptr && existing != nullptr && existing->type == type) old = node;
    });
    CQVSharedList templates(&finger.templates, &m_heap);
    if (templates.AddTail(record) == nullptr) {
        m_heap.QVLockedFree(record);
        return false;
    }
    if (old != nullptr) Unlink(&finger.templates, old, templates.GetAt(old));
    return true;
}

QVDBDataRecord* CQVDBRecords::Blob(QVDBUserRecord& user) {
    return AsDataRecord(CQVSharedList(&user.blob, &m_heap).GetHeadData(), kQVBlobRecordType);
}

bool CQVDBRecords::SetBlob(QVDBUserRecord& user, const uint8_t* data, uint32_t length) {
    CQVSharedList blob(&user.blob, &m_heap);
    void* added = nullptr;
    if (length > 0) {
        if (length > UINT32_MAX - kQVDataRecordOverhead) return false;
        const uint32_t total = length + kQVDataRecordOverhead;
        auto* record = static_cast<QVDBDataRecord*>(Allocate(total));
        if (record == nullptr) return false;
        record->type = kQVBlobRecordType;
        record->totalLength = total;
        record->dataLength = length;
        std::memcpy(record + 1, data, length);
        added = blob.AddTail(record);
        if (added == nullptr) {
            m_heap.QVLockedFree(record);
            return false;
        }
    }
    Walk(&user.blob, [&](void* stored, void* node) {
        if (node != added) Unlink(&user.blob, node, stored);
    });
    return true;
}
