// The requests the operations manager serves in idle mode without a finger:
// the main database, templates built from images the client already holds,
// the size queries, and matching of match templates. Each is answered with
// one reply on the request's own record (core/idle_records.h).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "core/database/database.h"
#include "core/etrace.h"
#include "ops/idle_records.h"
#include "core/imageitem/image_export.h"
#include "core/messages.h"
#include "core/ops/opsmgr.h"
#include "core/pdc/pdc.h"
#include "core/thread/qvthreadmsg.h"
#include "core/template/template_blob.h"
#include "plat/text.h"
#include "collection.h"

namespace {

template <typename T>
std::unique_ptr<T[]> allocateIdle(std::size_t count) {
    return std::unique_ptr<T[]>(new (std::nothrow) T[count]());
}

// The length an envelope of a `length`-byte template takes: the template as
// the one item of a container, padded to 16, behind the 32-byte header.
uint32_t envelopedSize(uint32_t length) {
    return (length + kQVTemplateItemHeaderSize + kQVTemplateBlobHeaderSize + 15) / 16 * 16 + 32;
}

// A user id from the client's memory, read up to its NUL and never beyond
// the longest id and its NUL: a longer one keeps 24 characters, one more
// than any id has, and the database refuses it.
struct UserId {
    explicit UserId(const char16_t* source) {
        if (!source) return;
        for (std::size_t i = 0; i < kQVUserIdChars && source[i] != u'\0'; ++i) id[i] = source[i];
    }
    char16_t id[kQVUserIdChars + 1] = {};
};

// An adapter's template is read no further than the buffer it was given.
QVStatus heldTemplate(QVStatus status, const QVTemplateTarget& target) {
    return status == QV_OK && target.descriptor.length > target.capacity ? QVStatus{QV_FUNCTION_FAILED} : status;
}

struct FreeItem {
    void operator()(QVImageItem* item) const { std::free(item); }
};
using ItemPtr = std::unique_ptr<QVImageItem, FreeItem>;

ItemPtr newItem() { return ItemPtr(static_cast<QVImageItem*>(std::calloc(1, sizeof(QVImageItem)))); }

// The header fields of an exported item, read in place: its first ten bytes
// are always in clear (the resolution after them only while enciphering is
// off, as the items this stack exports are by default).
QVImageItem* exportedHeader(const void* exported, QVImageItem& header) {
    if (!exported) return nullptr;
    std::memcpy(&header, exported, offsetof(QVImageItem, rowMeanOfMeans));
    return &header;
}

}  // namespace

class CQVIdleRequests {
public:
    explicit CQVIdleRequests(CQVOpsManager& manager) : m(manager) {}

    bool Serve(QVThreadMsg* msg);

private:
    CQVDatabase* MainRecords() const {
        return m.m_mainDatabaseOpen && m.m_pMainDatabase ? m.m_pMainDatabase->QVRecords() : nullptr;
    }
    // The main database when open (else status -106); null with
    // QV_NOT_AVAILABLE when it has no records.
    CQVDatabase* OpenMain(QVStatus& status) const {
        if (!m.m_mainDatabaseOpen) {
            status = QV_DATABASE_NOT_OPEN;
            return nullptr;
        }
        CQVDatabase* records = MainRecords();
        status = records ? QV_OK : QV_NOT_AVAILABLE;
        return records;
    }

    void Reply(QVThreadMsg* msg, QVStatus status, uintptr_t parameter = 0, void* data = nullptr) {
        msg->number = QVOpsReplyNumber(msg->number);
        msg->status = status;
        msg->parameter = parameter;
        msg->data = data;
        m.QVPostServices(msg);
    }

    void OpenDatabase(QVThreadMsg* msg);
    void CloseDatabase(QVThreadMsg* msg);
    void DatabaseRequest(QVThreadMsg* msg);
    void BlobData(QVThreadMsg* msg);
    void Transfer(QVThreadMsg* msg);
    void BuildTemplate(QVThreadMsg* msg);
    void SmallReferenceTemplate(QVThreadMsg* msg);
    void SizeQuery(QVThreadMsg* msg);
    void UpdateTemplate(QVThreadMsg* msg);
    void VerifyMatchTemplate(QVThreadMsg* msg);
    void IdentifyMatchTemplate(QVThreadMsg* msg);

    // Imports an exported item whose pixel mark holds into a new item.
    QVStatus Import(const uint8_t* exported, ItemPtr& item);
    // Opens an enveloped template into a new buffer of the largest plain template.
    QVStatus Unwrap(const uint8_t* enveloped, uint32_t length, std::unique_ptr<uint8_t[]>& buffer,
                    QVTemplateData& descriptor);
    QVMatchDetail MatchDetail(const QVFindUserResult& result, QVStatus status) const {
        return {sizeof(QVMatchDetail), status == QV_MATCH ? 1u : 0u, result.far, result.frr, result.score, 0};
    }
    // Seals an updated template into the caller's buffer when it fits there.
    void ReturnUpdate(const QVTemplateTarget& update, QVTemplateBuffer& buffer, const char* log);
    void LogMatch(QVStatus status, const QVFindUserResult& result, const QVImageQuality& quality,
                  const QVMatcherPDCRecord& pdc, const QVTemplateTarget& update, const char* operation);

    CQVOpsManager& m;
};

bool CQVIdleRequests::Serve(QVThreadMsg* msg) {
    switch (msg->number) {
        case API_OPS_OPEN_DATABASE: OpenDatabase(msg); return true;
        case API_OPS_CLOSE_DATABASE: CloseDatabase(msg); return true;
        case API_OPS_GET_DATABASE_SIZE:
        case API_OPS_DELETE_USER:
        case API_OPS_DELETE_ALL_USERS:
        case API_OPS_DELETE_FINGER:
        case API_OPS_GET_USER_LIST:
        case API_OPS_GET_USER_RECORD:
        case API_OPS_GET_USER_COUNT:
        case API_OPS_GET_BLOB_DATA_SIZE: DatabaseRequest(msg); return true;
        case API_OPS_GET_BLOB_DATA:
        case API_OPS_SET_BLOB_DATA: BlobData(msg); return true;
        case API_OPS_GET_EXPORT_SIZE:
        case API_OPS_EXPORT_TEMPLATE:
        case API_OPS_IMPORT_TEMPLATE: Transfer(msg); return true;
        case API_OPS_BUILD_MATCH_TEMPLATE:
        case API_OPS_BUILD_REFERENCE_TEMPLATE: BuildTemplate(msg); return true;
        case API_OPS_GET_SMALL_REFERENCE_TEMPLATE: SmallReferenceTemplate(msg); return true;
        case API_OPS_GET_MATCH_TEMPLATE_SIZE:
        case API_OPS_GET_IMAGE_ITEM_EXPORT_SIZE:
        case API_OPS_GET_REFERENCE_TEMPLATE_SIZE:
        case API_OPS_GET_SMALL_REFERENCE_TEMPLATE_SIZE:
        case API_OPS_GET_ENROLL_MAX_TOUCH: SizeQuery(msg); return true;
        case API_OPS_UPDATE_TEMPLATE: UpdateTemplate(msg); return true;
        case API_OPS_VERIFY_MATCH_TEMPLATE: VerifyMatchTemplate(msg); return true;
        case API_OPS_IDENTIFY_MATCH_TEMPLATE: IdentifyMatchTemplate(msg); return true;
        default: return false;
    }
}

void CQVIdleRequests::OpenDatabase(QVThreadMsg* msg) {
    auto* record = static_cast<QVOpenDatabaseRecord*>(msg->data);
    const uintptr_t length = msg->parameter;
    QVStatus status = QV_INVALID_PARAMETER;
    if (record && length >= sizeof(QVOpenDatabaseRecord) &&
        record->authLength <= length - sizeof(QVOpenDatabaseRecord)) {
        record->path[kQVDatabasePathChars - 1] = u'\0';
        QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_INFO, "QVIdle: API_OPS_OPEN_DATABASE %s, access mode %u",
                       plat::toNarrow(record->path).c_str(), unsigned{record->accessMode});
        const auto* auth = reinterpret_cast<const uint8_t*>(record + 1);
        status = QV_NOT_AVAILABLE;
        if (m.m_pMainDatabase)
            status = m.m_pMainDatabase->QVOpen(record->path, record->accessMode, record->extraHeapBytes,
                                               record->authLength ? auth : nullptr, record->authLength);
        if (status == QV_OK) m.m_mainDatabaseOpen = true;
    }
    if (status != QV_OK)
        QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_WARNING, "QVIdle: OPS_API_OPEN_DATABASE failed %d", int{status});
    CQVOpsManager::QVFreeMessageData(msg);
    Reply(msg, status);
}

void CQVIdleRequests::CloseDatabase(QVThreadMsg* msg) {
    m.m_mainDatabaseOpen = false;
    if (m.m_pMainDatabase) m.m_pMainDatabase->QVClose();
    Reply(msg, msg->status);
}

void CQVIdleRequests::DatabaseRequest(QVThreadMsg* msg) {
    if (msg->number == API_OPS_GET_DATABASE_SIZE) {
        const auto* request = static_cast<const QVDatabaseSizeRequest*>(msg->data);
        if (!request) return Reply(msg, QV_INVALID_PARAMETER);
        return Reply(msg, QV_OK,
                     CQVDatabase::QVComputeDatabaseSize(request->users, request->blobBytesPerUser,
                                                        request->fingersPerUser, request->authBytes));
    }
    QVStatus status = QV_OK;
    CQVDatabase* db = OpenMain(status);
    if (!db) return Reply(msg, status);
    const UserId user(static_cast<const char16_t*>(msg->data));
    switch (msg->number) {
        case API_OPS_DELETE_USER: return Reply(msg, db->QVDeleteUser(user.id));
        case API_OPS_DELETE_ALL_USERS: return Reply(msg, db->QVDeleteAllUsers());
        case API_OPS_DELETE_FINGER:
            return Reply(msg, db->QVDeleteFinger(user.id, static_cast<uint16_t>(msg->status), true));
        case API_OPS_GET_USER_LIST: {
            QVDBUserList* list = db->QVGetUserList();
            return list ? Reply(msg, QV_OK, 0, list) : Reply(msg, QV_DATABASE_NOT_OPEN);
        }
        case API_OPS_GET_USER_RECORD: {
            auto* record = static_cast<QVDBUserRecordReply*>(std::calloc(1, sizeof(QVDBUserRecordReply)));
            if (!record) return Reply(msg, QV_OUT_OF_MEMORY);
            status = db->QVGetUserRecord(user.id, record);
            if (status != QV_OK) {
                std::free(record);
                record = nullptr;
            }
            return Reply(msg, status, 0, record);
        }
        case API_OPS_GET_USER_COUNT: return Reply(msg, QV_OK, db->QVGetUserCount());
        case API_OPS_GET_BLOB_DATA_SIZE: {
            uint32_t size = 0;
            status = db->QVGetBlobDataSize(user.id, &size);
            return Reply(msg, status, size);
        }
        default: return Reply(msg, QV_FUNCTION_FAILED);
    }
}

void CQVIdleRequests::BlobData(QVThreadMsg* msg) {
    const auto* record = static_cast<const QVBlobDataRecord*>(msg->data);
    if (!record) return Reply(msg, QV_INVALID_PARAMETER);
    QVStatus status = QV_OK;
    uint32_t copied = 0;
    if (CQVDatabase* db = OpenMain(status)) {
        const UserId user(record->userId);
        const auto size = static_cast<uint32_t>(msg->parameter);
        status = msg->number == API_OPS_GET_BLOB_DATA ? db->QVGetBlobData(user.id, record->buffer, size, &copied)
                                                      : db->QVSetBlobData(user.id, record->buffer, size);
    }
    CQVOpsManager::QVFreeMessageData(msg);
    Reply(msg, status, copied);
}

void CQVIdleRequests::Transfer(QVThreadMsg* msg) {
    const auto* request = static_cast<const QVTemplateTransferRequest*>(msg->data);
    if (!request) return Reply(msg, QV_FUNCTION_FAILED);
    QVStatus status = QV_OK;
    CQVDatabase* db = OpenMain(status);
    if (!db) return Reply(msg, status);
    const UserId user(request->userId);
    switch (msg->number) {
        case API_OPS_GET_EXPORT_SIZE: return Reply(msg, db->QVGetExportSize(user.id, request->finger, request->size));
        case API_OPS_EXPORT_TEMPLATE:
            return Reply(msg, db->QVExportTemplates(user.id, request->finger, request->buffer, request->bufferSize,
                                                    request->size));
        default:
            return Reply(msg, db->QVImportTemplates(user.id, request->finger, request->buffer, request->bufferSize,
                                                    request->overwrite != 0));
    }
}

QVStatus CQVIdleRequests::Import(const uint8_t* exported, ItemPtr& item) {
    item = newItem();
    if (!item) return QV_OUT_OF_MEMORY;
    return m.m_pImportExport->QVImportImageItem(reinterpret_cast<uint8_t*>(item.get()), exported, true);
}

QVStatus CQVIdleRequests::Unwrap(const uint8_t* enveloped, uint32_t length, std::unique_ptr<uint8_t[]>& buffer,
                                 QVTemplateData& descriptor) {
    buffer = allocateIdle<uint8_t>(kQVTemplateBlobMaxSize);
    if (!buffer) return QV_OUT_OF_MEMORY;
    descriptor = {0, 0, 0, 0, buffer.get()};
    return m.QVGetRecordFromImportData(enveloped, length, buffer.get(), kQVTemplateBlobMaxSize, &descriptor.type,
                                       &descriptor.length);
}

void CQVIdleRequests::BuildTemplate(QVThreadMsg* msg) {
    const auto* request = static_cast<const QVTemplateRequest*>(msg->data);
    if (!m.m_pImportExport || !m.m_pEnvelope || !request || !request->source || !request->destination)
        return Reply(msg, QV_FUNCTION_FAILED);
    ItemPtr item;
    if (const QVStatus status = Import(request->source, item); status != QV_OK) return Reply(msg, status);
    CQVBaseMatcher* matcher = m.QVGetImageMatcher(item.get());
    if (!matcher) return Reply(msg, QV_FUNCTION_FAILED);

    const bool match = msg->number == API_OPS_BUILD_MATCH_TEMPLATE;
    const uint32_t capacity = match ? matcher->GetMatchTemplateSize(item.get()) : m.m_workBufferSize;
    auto buffer = allocateIdle<uint8_t>(capacity);
    if (!buffer) return Reply(msg, QV_OUT_OF_MEMORY);
    QVTemplateTarget target{{0, 0, 0, 0, buffer.get()}, capacity};
    QVImageQuality quality{};
    QVStatus status = heldTemplate(match ? matcher->CreateMatchTemplate(item.get(), &target)
                                         : matcher->CreateReferenceTemplate(item.get(), nullptr, &quality, &target),
                                   target);
    uint32_t written = 0;
    if (status == QV_OK)
        status = m.QVGetExportDataFromRecord(buffer.get(), target.descriptor.length, target.descriptor.type,
                                             request->destination, request->destinationSize, &written);
    Reply(msg, status, written);
}

void CQVIdleRequests::SmallReferenceTemplate(QVThreadMsg* msg) {
    const auto* request = static_cast<const QVTemplateRequest*>(msg->data);
    if (!m.m_pEnvelope || !m.m_pImportExport || !request || !request->source || !request->destination)
        return Reply(msg, QV_FUNCTION_FAILED);
    std::unique_ptr<uint8_t[]> plain;
    QVTemplateData source{};
    if (const QVStatus status = Unwrap(request->source, request->sourceLength, plain, source); status != QV_OK)
        return Reply(msg, status);
    CQVBaseMatcher* matcher = m.QVGetReferenceTemplateMatcher(source.type);
    if (!matcher) {
        QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_WARNING,
                       "QVIdle: API_OPS_GET_SMALL_REFERENCE_TEMPLATE received invalid template type %u",
                       unsigned{source.type});
        return Reply(msg, QV_FUNCTION_FAILED);
    }
    const uint32_t capacity = matcher->GetSmallReferenceTemplateSize();
    auto small = allocateIdle<uint8_t>(capacity);
    if (!small) return Reply(msg, QV_OUT_OF_MEMORY);
    QVTemplateTarget target{{0, 0, 0, 0, small.get()}, capacity};
    QVStatus status = heldTemplate(matcher->GetSmallReferenceTemplate(&source, &target), target);
    uint32_t written = 0;
    if (status == QV_OK)
        status = m.QVGetExportDataFromRecord(small.get(), target.descriptor.length, target.descriptor.type,
                                             request->destination, request->destinationSize, &written);
    Reply(msg, status, written);
}

void CQVIdleRequests::SizeQuery(QVThreadMsg* msg) {
    QVImageItem header;
    const QVImageItem* image = exportedHeader(msg->data, header);
    const auto sizeReply = [&](uint32_t plainLength) {
        Reply(msg, static_cast<QVStatus>(plainLength ? envelopedSize(plainLength) : 0));
    };
    switch (msg->number) {
        case API_OPS_GET_MATCH_TEMPLATE_SIZE: {
            qvtrace::ops.text(QV_TRACE_INFO, "QVIdle: Received API_OPS_GET_MATCH_TEMPLATE_SIZE message");
            CQVBaseMatcher* matcher = image ? m.QVGetImageMatcher(image) : m.m_pVaskMatcher.get();
            const QVMsgNumber reply = QVOpsReplyNumber(msg->number);
            if (!matcher) {
                Reply(msg, QV_FUNCTION_FAILED);
            } else {
                sizeReply(matcher->GetMatchTemplateSize(image));
            }
            QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_INFO,
                           "QVIdle: Returning OPS_API_GET_MATCH_TEMPLATE_SIZE message ID %u", unsigned{reply});
            return;
        }
        case API_OPS_GET_IMAGE_ITEM_EXPORT_SIZE:
            if (!m.m_pImportExport) return Reply(msg, QV_FUNCTION_FAILED);
            return Reply(msg, QV_OK, m.m_pImportExport->QVGetExportSize());
        case API_OPS_GET_REFERENCE_TEMPLATE_SIZE:
            return sizeReply(m.m_pEnvelope ? m.QVGetReferenceTemplateSize(nullptr) : 0);
        case API_OPS_GET_SMALL_REFERENCE_TEMPLATE_SIZE: {
            CQVBaseMatcher* matcher = m.QVGetImageMatcher(image);
            return sizeReply(matcher ? matcher->GetSmallReferenceTemplateSize()
                                     : m.QVGetMaxReferenceTemplateSize(nullptr));
        }
        default: {
            qvtrace::ops.text(QV_TRACE_INFO, "QVIdle: Received API_OPS_GET_ENROLL_MAX_TOUCH message");
            CQVBaseMatcher* matcher = image ? m.QVGetImageMatcher(image) : m.m_pSensorMatcher;
            const int touches = matcher ? matcher->GetMaxEnrollViews() * 100 + matcher->GetMinEnrollViews() + 101 : 0;
            QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_INFO, "QVIdle: Returning OPS_API_GET_ENROLL_MAX_TOUCH %d",
                           touches);
            return Reply(msg, static_cast<QVStatus>(touches));
        }
    }
}

// The caller's previous template is the one the view goes into: it is
// opened into the final view record, so that a template update continues
// the caller's template and never whatever this manager enrolled last.
void CQVIdleRequests::UpdateTemplate(QVThreadMsg* msg) {
    auto* params = static_cast<QVUpdateTemplateRequest*>(msg->data);
    if (!m.m_pImportExport || !m.m_pEnvelope || !params || !params->exportedItem)
        return Reply(msg, QV_FUNCTION_FAILED);
    QVTemplateBuffer& out = params->result;
    out.bytesWritten = 0;
    out.quality = 0;
    params->complete = 0;

    ItemPtr item;
    if (const QVStatus status = Import(params->exportedItem, item); status != QV_OK) return Reply(msg, status);
    const std::unique_ptr<IQVImageSegmenter> segmenter = m.m_parts->QVCreateSegmenter(*item);
    QVImageDetail detail{sizeof(QVImageDetail), 0, 0, QV_NO_CORE, 0, 0};
    if (segmenter) m.QVSetImageDetail(&detail, segmenter->CoreX(), segmenter->CoreY(), item->columns, item->rows);
    CQVBaseMatcher* matcher = m.QVGetImageMatcher(item.get());
    if (!matcher) return Reply(msg, QV_FUNCTION_FAILED);
    QVImageQuality quality{};
    matcher->GetImageQuality(item.get(), segmenter.get(), &quality);

    const uint32_t capacity = m.m_workBufferSize;
    auto currentBuffer = allocateIdle<uint8_t>(capacity);
    auto finalBuffer = allocateIdle<uint8_t>(capacity);
    ItemPtr enrollImage = newItem();
    if (!currentBuffer || !finalBuffer || !enrollImage) return Reply(msg, QV_OUT_OF_MEMORY);
    QVEnrollViewRecord current{};
    current.frame = 0;
    current.detail = detail;
    current.quality = quality;
    current.templateData.data = currentBuffer.get();
    current.templateCapacity = capacity;
    QVEnrollViewRecord final{};
    final.view = final.frame = 0xFFFF;
    final.detail = {sizeof(QVImageDetail), 0, 0, QV_NO_CORE, 0, 0};
    final.templateData.data = finalBuffer.get();
    final.templateCapacity = capacity;

    if (params->previousTemplate) {
        QVStatus status = m.QVGetRecordFromImportData(params->previousTemplate, params->previousLength,
                                                      finalBuffer.get(), capacity, &final.templateData.type,
                                                      &final.templateData.length);
        if (status == QV_OK && final.templateData.type != matcher->GetReferenceTemplateType())
            status = QV_FUNCTION_FAILED;
        if (status != QV_OK) return Reply(msg, status);
        current.view = ++m.m_updateViewCount;
    } else {
        m.m_updateViewCount = 0;
        current.view = 0;
        m.m_updateSeriesTid = m.m_pPDC ? m.m_pPDC->QVGetTID(false) : "";
    }
    QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_INFO, "QVIdle: API_OPS_UPDATE_TEMPLATE processing view %u",
                   unsigned{current.view});

    QVMatcherPDCRecord pdc{};
    opspdc::MakeImageName(m.m_pPDC.get(), pdc, current.view, current.frame);
    QVStatus status = matcher->UpdateEnrollTemplate(item.get(), enrollImage.get(), &current, &final, &pdc);
    if (m.m_pPDC) {
        const QVPDCCore core{detail.coreColumn, detail.coreRow, detail.coreClass};
        m.m_pPDC->QVLogImageInfo(*item, current.view, current.frame, segmenter.get(), "UPDTMP", nullptr, quality,
                                 core);
    }
    CQVOSPDC* collector = opspdc::Collector(m.m_pPDC.get());
    if (collector && pdc.state == 1)
        opspdc::SaveGrownTemplate(*collector, m.m_updateSeriesTid.c_str(), current.view, current.frame, "Remote", "",
                                  0, pdc, final.templateData);
    status = heldTemplate(status, {final.templateData, final.templateCapacity});
    if (status == QV_OK) {
        uint32_t written = 0;
        status = m.QVGetExportDataFromRecord(final.templateData.data, final.templateData.length,
                                             final.templateData.type, out.buffer, out.bufferSize, &written);
        if (status == QV_OK) {
            out.bytesWritten = written;
            out.quality = static_cast<uint16_t>(final.templateData.quality);
            params->complete = final.templateData.goodTemplate;
        }
    }
    Reply(msg, status);
}

// A template match of the caller's: its line in the match log and, for a
// match that grew the template, the grown template under `operation`.
void CQVIdleRequests::LogMatch(QVStatus status, const QVFindUserResult& result, const QVImageQuality& quality,
                               const QVMatcherPDCRecord& pdc, const QVTemplateTarget& update, const char* operation) {
    CQVOSPDC* collector = opspdc::Collector(m.m_pPDC.get());
    if (!collector) return;
    const std::string userId = opspdc::Narrow(result.userId);
    collector->QVLogMatch(0, 0, status == QV_MATCH, userId.c_str(), result.finger, result.score, result.threshold,
                          quality);
    if (status == QV_MATCH && update.descriptor.length > 0 && pdc.state == 1)
        opspdc::SaveGrownTemplate(*collector, collector->QVGetTID(false), 0, 0, operation, userId.c_str(),
                                  result.finger, pdc, update.descriptor);
}

void CQVIdleRequests::ReturnUpdate(const QVTemplateTarget& update, QVTemplateBuffer& buffer, const char* log) {
    if (update.descriptor.length == 0 || heldTemplate(QV_OK, update) != QV_OK) return;
    // A buffer too small gets nothing, and the size the template takes.
    if (buffer.bufferSize < envelopedSize(update.descriptor.length)) {
        buffer.bytesWritten = envelopedSize(update.descriptor.length);
        return;
    }
    uint32_t written = 0;
    if (m.QVGetExportDataFromRecord(update.descriptor.data, update.descriptor.length, update.descriptor.type,
                                    buffer.buffer, buffer.bufferSize, &written) != QV_OK)
        return;
    buffer.bytesWritten = written;
    buffer.quality = static_cast<uint16_t>(update.descriptor.quality);
    QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_INFO, "%s%u", log, unsigned{written});
}

void CQVIdleRequests::VerifyMatchTemplate(QVThreadMsg* msg) {
    const auto* request = static_cast<const QVVerifyMatchTemplateRequest*>(msg->data);
    const auto fail = [&](const char* text, QVStatus status) {
        QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_WARNING, "%s%d", text, int{status});
        Reply(msg, status);
    };
    if (!request) return fail("API_OPS_VERIFY_MATCH_TEMPLATE QVMalloc invalid null message ", QV_FUNCTION_FAILED);
    if (!m.m_pKrypto) return fail("API_OPS_VERIFY_MATCH_TEMPLATE no krpto object ", QV_FUNCTION_FAILED);
    CQVDatabase* verify = m.m_pVerifyDatabase ? m.m_pVerifyDatabase->QVRecords() : nullptr;
    if (!verify) return fail("API_OPS_VERIFY_MATCH_TEMPLATE no verify database object ", QV_FUNCTION_FAILED);

    std::unique_ptr<uint8_t[]> plain;
    QVTemplateData probe{};
    QVStatus status = Unwrap(request->matchTemplate, request->matchTemplateLength, plain, probe);
    if (status == QV_OUT_OF_MEMORY) {
        QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_WARNING, "API_OPS_VERIFY_MATCH_TEMPLATE QVMalloc failed, size = %u",
                       unsigned{kQVTemplateBlobMaxSize});
        return Reply(msg, status);
    }
    if (status != QV_OK) return fail("API_OPS_VERIFY_MATCH_TEMPLATE QVGetRecordFromImportData failed ", status);
    CQVBaseMatcher* matcher = m.QVGetMatchTemplateMatcher(probe.type);
    if (!matcher) return fail("API_OPS_VERIFY_MATCH_TEMPLATE received invalid template type ", QV_FUNCTION_FAILED);
    status = verify->QVLoadTemplates(request->templates, request->count, m.m_pKrypto.get(), request->templateLengths);
    if (status != QV_OK) return fail("API_OPS_VERIFY_MATCH_TEMPLATE unable to load verify database ", status);
    m.m_verifyDatabaseLoaded = true;

    QVTemplateBuffer* updateBuffer = request->updatedTemplate;
    if (updateBuffer) updateBuffer->bytesWritten = updateBuffer->quality = 0;
    const bool wantUpdate = updateBuffer && m.m_templateUpdate;
    auto updated = wantUpdate ? allocateIdle<uint8_t>(m.m_workBufferSize) : nullptr;
    QVTemplateTarget update{{0, 0, 0, 0, updated.get()}, updated ? m.m_workBufferSize : 0u};

    QVFindUserResult result{};
    QVImageQuality quality{};
    QVMatcherPDCRecord pdc{};
    status = matcher->FindUserFromMatchTemplate(&probe, verify, QV_SEARCH_VERIFY, m.m_matchParams, &result, &quality,
                                                updated ? &update : nullptr, &pdc);
    QVVerifyMatchTemplateReply* reply = nullptr;
    if (status == QV_MATCH || status == QV_NO_MATCH) LogMatch(status, result, quality, pdc, update, "VRFYMT");
    if (status == QV_MATCH || status == QV_NO_MATCH) {
        reply = static_cast<QVVerifyMatchTemplateReply*>(std::calloc(1, sizeof(QVVerifyMatchTemplateReply)));
        if (reply) {
            reply->detail = {sizeof(QVImageDetail), quality.quality, 0, QV_NO_CORE, 0, 0};
            reply->match = MatchDetail(result, status);
            reply->matchIndex = status == QV_MATCH ? result.verifyIndex : 0;
        } else {
            status = QV_OUT_OF_MEMORY;
        }
        if (status == QV_MATCH && updated)
            ReturnUpdate(update, *updateBuffer, "QVIdle: API_OPS_VERIFY_MATCH_TEMPLATE returning updated template, size = ");
    }
    m.QVCloseVerifyDatabase();
    Reply(msg, status, 0, reply);
}

void CQVIdleRequests::IdentifyMatchTemplate(QVThreadMsg* msg) {
    const auto* request = static_cast<const QVIdentifyMatchTemplateRequest*>(msg->data);
    CQVDatabase* db = MainRecords();
    if (!m.m_mainDatabaseOpen) return Reply(msg, QV_DB_NO_DATABASE_OPEN);
    if (!m.m_pEnvelope || !request) return Reply(msg, QV_FUNCTION_FAILED);
    std::unique_ptr<uint8_t[]> plain;
    QVTemplateData probe{};
    QVStatus status = Unwrap(request->matchTemplate, request->matchTemplateLength, plain, probe);
    if (status != QV_OK) return Reply(msg, status);
    CQVBaseMatcher* matcher = m.QVGetMatchTemplateMatcher(probe.type);
    if (!matcher) {
        qvtrace::ops.text(QV_TRACE_INFO, "QVIdle: API_OPS_VERIFY_MATCH_TEMPLATE invalid match template");
        return Reply(msg, QV_FUNCTION_FAILED);
    }
    // A template grown by the probe is for data collection only: it is not
    // stored, and not returned.
    auto updated = m.m_templateUpdate ? allocateIdle<uint8_t>(m.m_workBufferSize) : nullptr;
    QVTemplateTarget update{{0, 0, 0, 0, updated.get()}, updated ? m.m_workBufferSize : 0u};
    QVFindUserResult result{};
    QVImageQuality quality{};
    QVMatcherPDCRecord pdc{};
    status = matcher->FindUserFromMatchTemplate(&probe, db, QV_SEARCH_IDENTIFY, m.m_matchParams, &result, &quality,
                                                updated ? &update : nullptr, &pdc);
    QVIdentifyMatchTemplateReply* reply = nullptr;
    if (status == QV_MATCH || status == QV_NO_MATCH) LogMatch(status, result, quality, pdc, update, "IDFYMT");
    if (status == QV_MATCH || status == QV_NO_MATCH) {
        reply = static_cast<QVIdentifyMatchTemplateReply*>(std::calloc(1, sizeof(QVIdentifyMatchTemplateReply)));
        if (!reply) return Reply(msg, QV_OUT_OF_MEMORY);
        reply->detail.quality = quality.quality;
        reply->match = MatchDetail(result, status);
        if (status == QV_MATCH) {
            reply->finger = result.finger;
            std::copy(std::begin(result.userId), std::end(result.userId), reply->userId);
        }
    }
    Reply(msg, status, 0, reply);
}

bool CQVOpsManager::QVServeIdleRequest(QVThreadMsg* msg) { return CQVIdleRequests(*this).Serve(msg); }

QVStatus CQVOpsManager::QVGetExportDataFromRecord(const uint8_t* data, uint32_t length, uint32_t type,
                                                  uint8_t* destination, uint32_t capacity, uint32_t* written) {
    if (written) *written = 0;
    if (!m_pEnvelope) return QV_FUNCTION_FAILED;
    CQVTemplateBlob container;
    container.QVAllocate(length, 1);
    if (const QVStatus status = container.QVAppendItem(length, static_cast<uint16_t>(type), data); status != QV_OK)
        return status;
    if (!destination) return QV_FUNCTION_FAILED;
    return m_pEnvelope->QVSeal(container.QVGetBuffer(), container.QVGetUsedLength(), destination, capacity, written);
}

QVStatus CQVOpsManager::QVGetRecordFromImportData(const uint8_t* enveloped, uint32_t envelopedLength,
                                                  uint8_t* buffer, uint32_t capacity, uint32_t* type,
                                                  uint32_t* length) {
    if (!m_pEnvelope || !enveloped || !buffer) return QV_FUNCTION_FAILED;
    auto record = allocateIdle<uint8_t>(kQVTemplateBlobMaxSize);
    if (!record) return QV_OUT_OF_MEMORY;
    uint32_t recordLength = 0;
    if (const QVStatus status = m_pEnvelope->QVOpenEnvelope(enveloped, envelopedLength, record.get(),
                                                            kQVTemplateBlobMaxSize, &recordLength);
        status != QV_OK)
        return status;
    CQVTemplateBlob container;
    if (container.QVLoad(record.get(), recordLength) != QV_OK) return QV_FUNCTION_FAILED;
    uint16_t itemType = 0;
    uint32_t itemLength = 0;
    const uint8_t* item = container.QVNextItem(nullptr, &itemType, &itemLength);
    if (!item) return QV_FUNCTION_FAILED;
    if (itemLength > capacity) return QV_BUFFER_TOO_SMALL;
    std::memcpy(buffer, item, itemLength);
    if (type) *type = itemType;
    if (length) *length = itemLength;
    return QV_OK;
}
