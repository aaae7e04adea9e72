// Templates in and out of the database: export and import of one finger's
// templates as an enveloped template container, and the verify database
// made of the caller's enveloped templates.
#include <algorithm>
#include <new>
#include <vector>

#include "core/database/database.h"
#include "core/krypto.h"
#include "core/envelope/record_envelope.h"
#include "core/template/template_blob.h"
#include "core/template/template_data.h"
#include "database/operation.h"
#include "database/record_lists.h"

namespace {

// The room the verify database plans for each caller template.
constexpr uint32_t kVerifyTemplateBytes = 10000;
// The 256th caller template gets an empty id and cannot be stored, so no
// verify database needs room for more.
constexpr uint32_t kMostVerifyTemplates = 256;

// The data length a reference template of `type` must have (0: any length).
bool IsReferenceTemplate(uint16_t type, uint32_t* exactLength) {
    switch (type) {
        case QV_TEMPLATE_VASK_SMALL_REFERENCE: *exactLength = kQVVaskSmallTemplateBytes; return true;
        case QV_TEMPLATE_VASK_FULL_REFERENCE: *exactLength = kQVVaskFullTemplateBytes; return true;
        case QV_TEMPLATE_M2_REFERENCE:
        case QV_TEMPLATE_COMBO_REFERENCE: *exactLength = 0; return true;
        default: return false;
    }
}

}  // namespace

CQVKrypto* CQVDatabase::KeyObject() {
    if (!m_pKrypto) m_pKrypto.reset(new (std::nothrow) CQVKrypto);
    return m_pKrypto.get();
}

QVStatus CQVDatabase::TakeItems(const CQVTemplateBlob& container, std::vector<Item>& items) {
    items.clear();
    uint16_t type = 0;
    uint32_t length = 0;
    for (const uint8_t* data = container.QVNextItem(nullptr, &type, &length); data != nullptr;
         data = container.QVNextItem(data, &type, &length)) {
        uint32_t exactLength = 0;
        if (!IsReferenceTemplate(type, &exactLength) || length == 0 || (exactLength != 0 && length != exactLength))
            return QV_FUNCTION_FAILED;
        // One of each type: a second one would silently take the first one's place.
        if (std::any_of(items.begin(), items.end(), [&](const Item& item) { return item.type == type; }))
            return QV_FUNCTION_FAILED;
        items.push_back({type, data, length});
    }
    return items.empty() ? QV_FUNCTION_FAILED : QV_OK;
}

QVStatus CQVDatabase::OpenContainer(CQVRecordEnvelope& envelope, const uint8_t* record, uint32_t length,
                                    CQVTemplateBlob& container) {
    uint32_t plainLength = 0;
    QVStatus status = QV_OK;
    const uint8_t* plain = envelope.QVUnwrapToPointer(record, length, &plainLength, &status);
    if (plain == nullptr) return status;
    return container.QVLoad(plain, plainLength);
}

QVStatus CQVDatabase::QVGetExportSize(const char16_t* userId, uint16_t finger, uint32_t* size) {
    if (userId == nullptr || size == nullptr) return QV_FUNCTION_FAILED;
    if (!QVIsValidUserId(userId)) return QV_DB_INVALID_USER_ID;
    if (!QVIsOpen()) return QV_DB_NO_DATABASE_OPEN;
    if (KeyObject() == nullptr) return QV_FUNCTION_FAILED;
    Operation read(*this, Operation::kRead);
    if (read.Status() != QV_OK) return read.Status();
    CQVDBRecords records(*m_pHeap, *m_pHeader);
    const auto user = records.FindUser(userId);
    if (!user) return QV_DB_USER_NOT_FOUND;
    const auto found = records.FindFinger(*user.record, finger);
    if (!found) return QV_DB_FINGER_NOT_FOUND;
    uint64_t dataBytes = 0;
    uint32_t count = 0;
    records.ForEachTemplate(*found.record, [&](QVDBTemplateRecord&, const uint8_t*, uint32_t length) {
        dataBytes += length;
        ++count;
    });
    if (count == 0 || dataBytes > UINT32_MAX) return QV_FUNCTION_FAILED;
    // A finger whose templates do not fit one container cannot be exported.
    const uint32_t containerSize = CQVTemplateBlob::QVComputeSize(uint32_t(dataBytes), count);
    if (containerSize > CQVTemplateBlob::QVGetMaxSize()) return QV_FUNCTION_FAILED;
    *size = CQVRecordEnvelope::QVGetWrappedSize(containerSize);
    return QV_OK;
}

QVStatus CQVDatabase::QVExportTemplates(const char16_t* userId, uint16_t finger, uint8_t* buffer,
                                        uint32_t bufferSize, uint32_t* written) {
    if (userId == nullptr || buffer == nullptr || written == nullptr) return QV_FUNCTION_FAILED;
    if (!QVIsValidUserId(userId)) return QV_DB_INVALID_USER_ID;
    if (!QVIsOpen()) return QV_DB_NO_DATABASE_OPEN;
    CQVKrypto* krypto = KeyObject();
    if (krypto == nullptr) return QV_FUNCTION_FAILED;
    Operation read(*this, Operation::kRead);
    if (read.Status() != QV_OK) return read.Status();
    CQVDBRecords records(*m_pHeap, *m_pHeader);
    const auto user = records.FindUser(userId);
    if (!user) return QV_DB_USER_NOT_FOUND;
    const auto found = records.FindFinger(*user.record, finger);
    if (!found) return QV_DB_FINGER_NOT_FOUND;
    std::vector<Item> items;
    uint64_t dataBytes = 0;
    records.ForEachTemplate(*found.record, [&](QVDBTemplateRecord& record, const uint8_t* data, uint32_t length) {
        items.push_back({record.type, data, length});
        dataBytes += length;
    });
    if (items.empty() || dataBytes > UINT32_MAX) return QV_FUNCTION_FAILED;
    CQVTemplateBlob container;
    container.QVAllocate(uint32_t(dataBytes), uint32_t(items.size()));
    for (const Item& item : items)
        if (container.QVAppendItem(item.length, item.type, item.data) != QV_OK) return QV_FUNCTION_FAILED;
    CQVRecordEnvelope envelope(krypto);
    if (bufferSize < CQVRecordEnvelope::QVGetWrappedSize(container.QVGetUsedLength())) return QV_BUFFER_TOO_SMALL;
    return envelope.QVWrapRecord(buffer, bufferSize, container.QVGetBuffer(), container.QVGetUsedLength(), written);
}

QVStatus CQVDatabase::QVImportTemplates(const char16_t* userId, uint16_t finger, const uint8_t* record,
                                        uint32_t length, bool overwrite) {
    if (userId == nullptr || record == nullptr) return QV_FUNCTION_FAILED;
    if (!QVIsValidUserId(userId)) return QV_DB_INVALID_USER_ID;
    if (!QVIsOpen()) return QV_DB_NO_DATABASE_OPEN;
    CQVKrypto* krypto = KeyObject();
    if (krypto == nullptr) return QV_FUNCTION_FAILED;
    Operation change(*this, Operation::kChange);
    if (change.Status() != QV_OK) return change.Status();
    CQVRecordEnvelope envelope(krypto);
    CQVTemplateBlob container;
    QVStatus status = OpenContainer(envelope, record, length, container);
    std::vector<Item> items;
    if (status == QV_OK) status = TakeItems(container, items);
    if (status != QV_OK) return status;
    CQVDBRecords records(*m_pHeap, *m_pHeader);
    const auto user = records.FindUser(userId);
    if (user && records.FindFinger(*user.record, finger) && !overwrite) return QV_DB_FINGER_ALREADY_ENROLLED;
    status = StoreItems(userId, finger, items.data(), uint32_t(items.size()), true);
    if (status == QV_OK) status = change.Keep(true);
    if (status != QV_OK) return status;
    QVEnsureRoom(0, false, nullptr);
    QVMarkChanged();
    return QV_OK;
}

QVStatus CQVDatabase::QVLoadTemplates(const uint8_t* const* records, uint32_t count, CQVKrypto* krypto,
                                      const uint32_t* lengths) {
    if (records == nullptr && count != 0) return QV_FUNCTION_FAILED;
    CQVKrypto* key = krypto ? krypto : KeyObject();
    if (key == nullptr) return QV_FUNCTION_FAILED;
    CQVRecordEnvelope envelope(key);
    const uint32_t planned = std::min(count, kMostVerifyTemplates);
    const uint64_t heapSize = QVRecordSpace(QV_TEMPLATE_VASK_FULL_REFERENCE, planned, kVerifyTemplateBytes) +
                              QVRecordSpace(kQVUserRecordType, planned, 0) +
                              QVRecordSpace(kQVFingerRecordType, planned, 0) + 24;
    QVStatus status = QVOpenOrCreate(nullptr, QV_DB_ACCESS_MEMORY, uint32_t((heapSize + 15) / 16 * 16), nullptr, 0);
    if (status != QV_OK) return status;
    {
        Operation load(*this, Operation::kChangeWithoutUndo);
        status = load.Status();
        CQVTemplateBlob container;
        std::vector<Item> items;
        char16_t userId[kQVUserIdChars];
        for (uint32_t i = 0; i < count && status == QV_OK; ++i) {
            if (records[i] == nullptr) {
                status = QV_FUNCTION_FAILED;
                break;
            }
            status = OpenContainer(envelope, records[i], lengths ? lengths[i] : kQVEnvelopeMaxSize, container);
            if (status == QV_OK) status = TakeItems(container, items);
            QVMakeVerifyUserId(i, userId);
            if (status == QV_OK && !QVIsValidUserId(userId)) status = QV_DB_INVALID_USER_ID;
            if (status == QV_OK) status = StoreItems(userId, 0, items.data(), uint32_t(items.size()), false);
            if (status == QV_OK) {
                QVEnsureRoom(0, false, nullptr);
                QVMarkChanged();
            }
        }
    }
    if (status != QV_OK) QVClose();
    return status;
}
