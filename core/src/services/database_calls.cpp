// The client calls on the open database: users, fingers, BLOBs and the
// templates' export and import. Each is one idle request to the operations
// manager; what the manager reads and writes goes in one C-heap block of
// the call's own, never in the caller's memory, so that a wait that runs
// out leaves nothing of the caller's to a request still being served.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "api_args.h"
#include "core/database/database.h"
#include "core/database/db_records.h"
#include "core/envelope/record_envelope.h"
#include "core/ops/opsmgr.h"
#include "core/queue/msgqueue.h"
#include "core/servicesmgr.h"
#include "ops/idle_records.h"
#include "queues.h"
#include "tuning.h"

using namespace svc;

namespace {

constexpr uint16_t kQVLastFinger = 10;

bool validFinger(uint16_t finger) { return finger >= 1 && finger <= kQVLastFinger; }

// The export requests' block: the request, the id and the size it points
// at, then the room for the envelope.
struct TransferBlock {
    QVTemplateTransferRequest request;
    char16_t userId[kQVUserIdChars];
    uint32_t size;
    uint8_t* Room() { return reinterpret_cast<uint8_t*>(this + 1); }
};

// A transfer block for `userId` and `finger` with `room` bytes after it, or
// null; `status` says why not.
TransferBlock* newTransfer(const char* userId, uint16_t finger, uint32_t room, QVStatus& status) {
    status = QV_OK;
    char16_t wide[kQVUserIdChars];
    if (!QVWideUserId(userId, wide)) {
        status = QV_DB_INVALID_USER_ID;
        return nullptr;
    }
    auto* block = QVNewBlock<TransferBlock>(room);
    if (!block) {
        status = QV_OUT_OF_MEMORY;
        return nullptr;
    }
    std::memcpy(block->userId, wide, sizeof wide);
    block->request.userId = block->userId;
    block->request.finger = finger;
    block->request.size = &block->size;
    return block;
}

}  // namespace

QVThreadMsg* CQVServicesMgr::QVIdleRequest(QVMsgNumber request, int16_t status, uintptr_t parameter, void* block,
                                           bool freeOnReply) {
    QVThreadMsg* reply = QVTransact(m_queues->control.get(), request, status, parameter, block,
                                    QVOpsReplyNumber(request), kReplyPollMs, kReplyLimitMs);
    // Without a reply the manager may still hold the block: it stays.
    const bool answered = QVAnswered(reply);
    if (answered && freeOnReply) std::free(block);
    return reply;
}

QVStatus CQVServicesMgr::QVIdleStatus(QVMsgNumber request, int16_t status, uintptr_t parameter, void* block) {
    QVThreadMsg* reply = QVIdleRequest(request, status, parameter, block, true);
    const QVStatus answer = QVReplyStatus(reply);
    QVFreeResultMsg(reply);
    return answer;
}

uint32_t CQVServicesMgr::QVGetDatabaseSize(uint32_t users, uint32_t blobBytesPerUser, uint32_t fingersPerUser,
                                           uint32_t authBytes) {
    if (!m_initialised) return QVNotInitialised("QVGetDatabaseSize"), 0;
    auto* block = QVNewBlock<QVDatabaseSizeRequest>();
    if (!block) return 0;
    *block = {users, blobBytesPerUser, fingersPerUser, authBytes};
    QVThreadMsg* reply = QVIdleRequest(API_OPS_GET_DATABASE_SIZE, 0, 0, block, true);
    const uint32_t size = reply && reply->status == QV_OK ? static_cast<uint32_t>(reply->parameter) : 0;
    QVFreeResultMsg(reply);
    return size;
}

QVUserList* CQVServicesMgr::QVGetListOfAllUsers() {
    static constexpr char kOp[] = "QVGetListOfAllUsers";
    if (!m_initialised) return QVNotInitialised(kOp), nullptr;
    QVThreadMsg* reply = QVIdleRequest(API_OPS_GET_USER_LIST, 0, 0, nullptr, true);
    const auto* found = reply && reply->status == QV_OK ? static_cast<const QVDBUserList*>(reply->data) : nullptr;
    QVUserList* list = nullptr;
    if (found) {
        const std::size_t bytes = sizeof(QVUserList) + std::size_t(found->count) * kQVUserIdChars;
        list = static_cast<QVUserList*>(std::calloc(1, bytes));
        if (list) {
            list->length = static_cast<uint32_t>(bytes);
            list->count = found->count;
            for (uint32_t i = 0; i < found->count; ++i) QVNarrowUserId(QVUserListId(found, i), list->userIds[i]);
        }
    }
    QVReturn(kOp, list ? QVStatus{QV_OK} : reply ? reply->status : QVStatus{QV_FUNCTION_FAILED});
    QVFreeResultMsg(reply);
    return list;
}

void CQVServicesMgr::QVReleaseUserList(QVUserList* list) { std::free(list); }

QVStatus CQVServicesMgr::QVDeleteUser(const char* userId) {
    static constexpr char kOp[] = "QVDeleteUser";
    if (!m_initialised) return QVNotInitialised(kOp);
    char16_t* id = QVUserIdRecord(userId);
    if (!id) return QVReturn(kOp, QV_DB_INVALID_USER_ID);
    return QVReturn(kOp, QVIdleStatus(API_OPS_DELETE_USER, 0, 0, id));
}

QVStatus CQVServicesMgr::QVDeleteAllUsers() {
    static constexpr char kOp[] = "QVDeleteAllUsers";
    if (!m_initialised) return QVNotInitialised(kOp);
    return QVReturn(kOp, QVIdleStatus(API_OPS_DELETE_ALL_USERS, 0, 0, nullptr));
}

QVStatus CQVServicesMgr::QVDeleteFinger(const char* userId, uint16_t finger) {
    static constexpr char kOp[] = "QVDeleteFinger";
    if (!m_initialised) return QVNotInitialised(kOp);
    if (!validFinger(finger)) return QVReturn(kOp, QV_INVALID_PARAMETER);
    char16_t* id = QVUserIdRecord(userId);
    if (!id) return QVReturn(kOp, QV_DB_INVALID_USER_ID);
    return QVReturn(kOp, QVIdleStatus(API_OPS_DELETE_FINGER, static_cast<int16_t>(finger), 0, id));
}

QVStatus CQVServicesMgr::QVGetUserInfo(const char* userId, QVUserInfo* info) {
    static constexpr char kOp[] = "QVGetUserInfo";
    if (!m_initialised) return QVNotInitialised(kOp);
    if (!info) return QVReturn(kOp, QV_NULL_POINTER);
    if (info->size != sizeof(QVUserInfo)) return QVReturn(kOp, QV_INVALID_PARAMETER);
    char16_t* id = QVUserIdRecord(userId);
    if (!id) return QVReturn(kOp, QV_DB_INVALID_USER_ID);
    QVThreadMsg* reply = QVIdleRequest(API_OPS_GET_USER_RECORD, 0, 0, id, true);
    QVStatus status = QVReplyStatus(reply);
    const auto* record = status == QV_OK ? static_cast<const QVDBUserRecordReply*>(reply->data) : nullptr;
    if (record) {
        info->fingerCount = std::min<uint32_t>(record->fingerCount, kQVLastFinger);
        std::memset(info->fingers, 0, sizeof info->fingers);
        std::copy_n(record->fingers, info->fingerCount, info->fingers);
        QVNarrowUserId(record->userId, info->userId);
    } else if (status == QV_OK) {
        status = QV_FUNCTION_FAILED;
    }
    QVFreeResultMsg(reply);
    return QVReturn(kOp, status);
}

QVStatus CQVServicesMgr::QVGetSizeOfBlobData(const char* userId, uint32_t* size) {
    static constexpr char kOp[] = "QVGetSizeOfBlobData";
    if (!m_initialised) return QVNotInitialised(kOp);
    if (!size) return QVReturn(kOp, QV_NULL_POINTER);
    *size = 0;
    char16_t* id = QVUserIdRecord(userId);
    if (!id) return QVReturn(kOp, QV_DB_INVALID_USER_ID);
    QVThreadMsg* reply = QVIdleRequest(API_OPS_GET_BLOB_DATA_SIZE, 0, 0, id, true);
    const QVStatus status = QVReplyStatus(reply);
    if (status == QV_OK) *size = static_cast<uint32_t>(reply->parameter);
    QVFreeResultMsg(reply);
    return QVReturn(kOp, status);
}

QVStatus CQVServicesMgr::QVGetBlobData(const char* userId, uint8_t* buffer, uint32_t bufferSize, uint32_t* size) {
    static constexpr char kOp[] = "QVGetBlobData";
    if (!m_initialised) return QVNotInitialised(kOp);
    if (size) *size = 0;
    if (!buffer && bufferSize != 0) return QVReturn(kOp, QV_NULL_POINTER);
    uint32_t length = 0;
    if (const QVStatus status = QVGetSizeOfBlobData(userId, &length); status != QV_OK) return QVReturn(kOp, status);
    if (size) *size = length;
    if (length == 0) return QVReturn(kOp, QV_OK);
    if (length > bufferSize) return QVReturn(kOp, QV_BUFFER_TOO_SMALL);

    // The manager frees the record; the room it copies into is this call's.
    auto* record = QVNewBlock<QVBlobDataRecord>();
    auto* room = static_cast<uint8_t*>(std::malloc(length));
    if (!record || !room || !QVWideUserId(userId, record->userId)) {
        std::free(record);
        std::free(room);
        return QVReturn(kOp, QV_OUT_OF_MEMORY);
    }
    record->buffer = room;
    QVThreadMsg* reply = QVIdleRequest(API_OPS_GET_BLOB_DATA, 0, length, record, false);
    QVStatus status = QVReplyStatus(reply);
    const bool answered = QVAnswered(reply);
    // The BLOB may have shrunk since its size was asked for, never grown
    // past the room (the manager copies at most the room's length).
    const uint32_t copied = status == QV_OK ? static_cast<uint32_t>(reply->parameter) : 0;
    if (status == QV_OK) {
        std::memcpy(buffer, room, copied);
        if (size) *size = copied;
    }
    QVFreeResultMsg(reply);
    if (answered) std::free(room);
    return QVReturn(kOp, status);
}

QVStatus CQVServicesMgr::QVSetBlobData(const char* userId, const uint8_t* data, uint32_t length) {
    static constexpr char kOp[] = "QVSetBlobData";
    if (!m_initialised) return QVNotInitialised(kOp);
    if (!data && length != 0) return QVReturn(kOp, QV_NULL_POINTER);
    auto* record = QVNewBlock<QVBlobDataRecord>();
    if (!record) return QVReturn(kOp, QV_OUT_OF_MEMORY);
    if (!QVWideUserId(userId, record->userId)) {
        std::free(record);
        return QVReturn(kOp, QV_DB_INVALID_USER_ID);
    }
    uint8_t* copy = nullptr;
    if (length != 0) {
        copy = static_cast<uint8_t*>(std::malloc(length));
        if (!copy) {
            std::free(record);
            return QVReturn(kOp, QV_OUT_OF_MEMORY);
        }
        std::memcpy(copy, data, length);
    }
    record->buffer = copy;
    QVThreadMsg* reply = QVIdleRequest(API_OPS_SET_BLOB_DATA, 0, length, record, false);
    const QVStatus status = QVReplyStatus(reply);
    if (QVAnswered(reply)) std::free(copy);
    QVFreeResultMsg(reply);
    return QVReturn(kOp, status);
}

QVStatus CQVServicesMgr::QVGetSizeOfExportTemplate(const char* userId, uint16_t finger, uint32_t* size) {
    static constexpr char kOp[] = "QVGetSizeOfExportTemplate";
    if (!m_initialised) return QVNotInitialised(kOp);
    if (!size) return QVReturn(kOp, QV_NULL_POINTER);
    *size = 0;
    if (!validFinger(finger)) return QVReturn(kOp, QV_INVALID_PARAMETER);
    QVStatus status = QV_OK;
    TransferBlock* block = newTransfer(userId, finger, 0, status);
    if (!block) return QVReturn(kOp, status);
    QVThreadMsg* reply = QVIdleRequest(API_OPS_GET_EXPORT_SIZE, 0, 0, block, false);
    status = QVReplyStatus(reply);
    const bool answered = QVAnswered(reply);
    if (status == QV_OK) *size = block->size;
    QVFreeResultMsg(reply);
    if (answered) std::free(block);
    return QVReturn(kOp, status);
}

QVStatus CQVServicesMgr::QVExportTemplate(const char* userId, uint16_t finger, uint8_t* buffer, uint32_t bufferSize,
                                          uint32_t* written) {
    static constexpr char kOp[] = "QVExportTemplate";
    if (!m_initialised) return QVNotInitialised(kOp);
    if (written) *written = 0;
    if (!buffer) return QVReturn(kOp, QV_NULL_POINTER);
    if (!validFinger(finger)) return QVReturn(kOp, QV_INVALID_PARAMETER);
    // The database takes a capacity of 0 for "unchecked": this call never
    // gives it one.
    if (bufferSize == 0) return QVReturn(kOp, QV_BUFFER_TOO_SMALL);
    const uint32_t room = QVEnvelopeRoom(bufferSize);
    QVStatus status = QV_OK;
    TransferBlock* block = newTransfer(userId, finger, room, status);
    if (!block) return QVReturn(kOp, status);
    block->request.buffer = block->Room();
    block->request.bufferSize = room;
    QVThreadMsg* reply = QVIdleRequest(API_OPS_EXPORT_TEMPLATE, 0, 0, block, false);
    status = QVReplyStatus(reply);
    const bool answered = QVAnswered(reply);
    if (status == QV_OK && block->size > room) status = QV_FUNCTION_FAILED;
    if (status == QV_OK) {
        std::memcpy(buffer, block->Room(), block->size);
        if (written) *written = block->size;
    }
    QVFreeResultMsg(reply);
    if (answered) std::free(block);
    return QVReturn(kOp, status);
}

QVStatus CQVServicesMgr::QVImportTemplate(const char* userId, uint16_t finger, const uint8_t* record,
                                          uint32_t overwrite) {
    static constexpr char kOp[] = "QVImportTemplate";
    if (!m_initialised) return QVNotInitialised(kOp);
    if (!record) return QVReturn(kOp, QV_NULL_POINTER);
    if (!validFinger(finger)) return QVReturn(kOp, QV_INVALID_PARAMETER);
    // The call carries no length: the envelope's header gives it, and
    // nothing past it is read.
    const uint32_t length = QVEnvelopeLength(record);
    if (length == 0) return QVReturn(kOp, QV_RECORD_UNKNOWN_FORMAT);
    QVStatus status = QV_OK;
    TransferBlock* block = newTransfer(userId, finger, length, status);
    if (!block) return QVReturn(kOp, status);
    std::memcpy(block->Room(), record, length);
    block->request.buffer = block->Room();
    block->request.bufferSize = length;
    block->request.overwrite = overwrite != 0;
    return QVReturn(kOp, QVIdleStatus(API_OPS_IMPORT_TEMPLATE, 0, 0, block));
}
