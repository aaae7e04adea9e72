// The idle requests on a manager built with the real databases, envelope and
// image exporter, and table-driven matchers of the three kinds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "access.h"
#include "core/database/database.h"
#include "core/etrace.h"
#include "ops/idle_records.h"
#include "core/imageitem/image_export.h"
#include "core/krypto.h"
#include "core/queue/msgqueue.h"
#include "core/ops/opsmgr.h"
#include "core/pdc/pdc.h"
#include "core/envelope/record_envelope.h"
#include "core/template/template_blob.h"
#include "plat/clock.h"
#include "plat/path.h"
#include "pdc_logs.h"
#include "table_matcher.h"
#include "testsupport/sandbox.h"
#include "trace_viewer.h"

namespace {

namespace fs = std::filesystem;
using Access = CQVOpsManagerAccess;
using Bytes = std::vector<uint8_t>;
using matchertest::TableMatcher;

constexpr char16_t kDatabasePath[] = u"C:\\Data\\Idle.qvd";

class IdleParts final : public QVOpsPartsFactory {
public:
    explicit IdleParts(plat::Clock& clock) : m_clock(clock) {}
    plat::Clock& QVClock() override { return m_clock; }
    std::unique_ptr<CQVBaseMatcher> QVCreateMatcher(QVMatcherKind kind) override {
        auto matcher = std::make_unique<TableMatcher>(kind);
        (kind == QVMatcherKind::M2 ? m2 : kind == QVMatcherKind::Vask ? vask : combo) = matcher.get();
        return matcher;
    }
    std::unique_ptr<IQVDatabase> QVCreateDatabase(bool) override { return std::make_unique<CQVDatabase>(); }
    std::unique_ptr<IQVRecordEnvelope> QVCreateEnvelope(CQVKrypto* krypto) override {
        return std::make_unique<CQVRecordEnvelope>(krypto);
    }
    std::unique_ptr<CQVBasePDC> QVCreatePDC(CQVKrypto* krypto) override { return std::make_unique<CQVOSPDC>(krypto); }
    std::unique_ptr<IQVImageSegmenter> QVCreateSegmenter(QVImageItem&) override { return nullptr; }

    TableMatcher* m2 = nullptr;
    TableMatcher* vask = nullptr;
    TableMatcher* combo = nullptr;

private:
    plat::Clock& m_clock;
};

struct Reply {
    QVMsgNumber number = 0;
    int16_t status = 0;
    uintptr_t parameter = 0;
    void* data = nullptr;
};

struct FreeItem {
    void operator()(QVImageItem* item) const { std::free(item); }
};
using Image = std::unique_ptr<QVImageItem, FreeItem>;

// A 12-character id of the trailing bytes of a user-list entry or record.
std::u16string wide(const char16_t* id) { return std::u16string(id, std::char_traits<char16_t>::length(id)); }

class Idle : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove_all(plat::driveRoot() + "/c/Data");
        fs::create_directories(plat::driveRoot() + "/c/Data");
        manager = std::make_unique<CQVOpsManager>(QVManagerQueues{&control, &sensor, &services}, &parts,
                                                  CQVOpsManager::Threading::Pumped);
    }
    void TearDown() override {
        manager.reset();
        while (QVThreadMsg* msg = sensor.QVGetMsg()) CQVMsgQueue::QVFreeMsg(msg);
    }

    // Posts one request, runs one pass and takes its one reply.
    Reply Send(QVMsgNumber number, int16_t status = 0, uintptr_t parameter = 0, void* data = nullptr) {
        EXPECT_EQ(control.QVPostNewMsg(number, status, parameter, data), QV_OK);
        manager->QVPumpOnce();
        Reply reply;
        QVThreadMsg* msg = services.QVGetMsg();
        EXPECT_NE(msg, nullptr) << number;
        if (!msg) return reply;
        reply = {msg->number, msg->status, msg->parameter, msg->data};
        CQVMsgQueue::QVFreeMsg(msg);
        EXPECT_EQ(services.QVGetMsg(), nullptr) << "one reply to " << number;
        return reply;
    }

    // The open record as the API allocates it: header and authentication bytes.
    QVStatus Open(const std::string& auth = "", uintptr_t lengthGiven = 0) {
        const std::size_t length = sizeof(QVOpenDatabaseRecord) + auth.size();
        auto* record = static_cast<QVOpenDatabaseRecord*>(std::calloc(1, length));
        std::u16string(kDatabasePath).copy(record->path, kQVDatabasePathChars - 1);
        record->accessMode = QV_DB_ACCESS_SHARED;
        record->authLength = uint32_t(auth.size());
        std::memcpy(record + 1, auth.data(), auth.size());
        const Reply reply = Send(API_OPS_OPEN_DATABASE, 0, lengthGiven ? lengthGiven : length, record);
        EXPECT_EQ(reply.number, OPS_API_OPEN_DATABASE);
        EXPECT_EQ(reply.data, nullptr);
        return reply.status;
    }

    // An image the manager exported: marked, so that templates can be built from it.
    Bytes Exported(uint8_t finger, uint16_t side = 96, uint16_t dpi = 250) {
        Image item(matchertest::fingerImage(finger, side, side, dpi));
        Bytes out(kQVImageExportSize);
        CQVImportExportImageItem exporter(nullptr);
        EXPECT_EQ(exporter.QVExportImageItem(out.data(), reinterpret_cast<uint8_t*>(item.get()), true,
                                             uint32_t(out.size()), nullptr),
                  QV_OK);
        return out;
    }

    // Builds a template of `kind` request from `source` into a buffer of `capacity`.
    Reply Build(QVMsgNumber number, const Bytes& source, Bytes& destination) {
        QVTemplateRequest request{source.data(), uint32_t(source.size()), destination.data(),
                                  uint32_t(destination.size())};
        return Send(number, 0, 0, &request);
    }

    // The one item of an enveloped template.
    static std::pair<uint16_t, Bytes> Opened(const uint8_t* enveloped, std::size_t length) {
        CQVRecordEnvelope envelope(nullptr);
        Bytes record(kQVTemplateBlobMaxSize);
        uint32_t recordLength = 0;
        if (envelope.QVUnwrapToBuffer(record.data(), uint32_t(record.size()), enveloped, uint32_t(length),
                                      &recordLength) != QV_OK)
            return {};
        CQVTemplateBlob container;
        if (container.QVLoad(record.data(), recordLength) != QV_OK || container.QVGetItemCount() != 1) return {};
        uint16_t type = 0;
        uint32_t itemLength = 0;
        const uint8_t* item = container.QVNextItem(nullptr, &type, &itemLength);
        return {type, Bytes(item, item + itemLength)};
    }

    plat::ManualClock clock;
    CQVMsgQueue control{kQVControlMsgQueueMutex};
    CQVMsgQueue sensor{kQVSensorMsgQueueMutex};
    CQVMsgQueue services{kQVServicesMsgQueueMutex};
    IdleParts parts{clock};
    std::unique_ptr<CQVOpsManager> manager;
};

QVBlobDataRecord* blobRecord(const char16_t* user, uint8_t* buffer) {
    auto* record = static_cast<QVBlobDataRecord*>(std::calloc(1, sizeof(QVBlobDataRecord)));
    std::u16string(user).copy(record->userId, kQVUserIdChars - 1);
    record->buffer = buffer;
    return record;
}

TEST_F(Idle, DatabaseRequestsWithTheDatabaseClosed) {
    uint32_t size = 0;
    uint8_t buffer[8] = {};
    QVTemplateTransferRequest transfer{u"alice", 1, buffer, sizeof buffer, &size, 0};
    QVIdentifyMatchTemplateRequest identify{buffer, sizeof buffer};
    const struct {
        QVMsgNumber request;
        int16_t status;
        void* data;
        QVMsgNumber reply;
        int16_t expected;
    } cases[] = {
        {API_OPS_DELETE_USER, 0, const_cast<char16_t*>(u"alice"), OPS_API_DELETE_USER, -106},
        {API_OPS_DELETE_ALL_USERS, 0, nullptr, OPS_API_DELETE_ALL_USERS, -106},
        {API_OPS_DELETE_FINGER, 1, const_cast<char16_t*>(u"alice"), OPS_API_DELETE_FINGER, -106},
        {API_OPS_GET_USER_LIST, 0, nullptr, OPS_API_GET_USER_LIST, -106},
        {API_OPS_GET_USER_RECORD, 0, const_cast<char16_t*>(u"alice"), OPS_API_GET_USER_RECORD, -106},
        {API_OPS_GET_USER_COUNT, 0, nullptr, OPS_API_GET_USER_COUNT, -106},
        {API_OPS_GET_BLOB_DATA_SIZE, 0, const_cast<char16_t*>(u"alice"), OPS_API_GET_BLOB_DATA_SIZE, -106},
        {API_OPS_GET_BLOB_DATA, 0, blobRecord(u"alice", buffer), 10278, -106},
        {API_OPS_SET_BLOB_DATA, 0, blobRecord(u"alice", buffer), 10277, -106},
        {API_OPS_GET_BLOB_DATA, 0, nullptr, 10278, -102},
        {API_OPS_SET_BLOB_DATA, 0, nullptr, 10277, -102},
        {API_OPS_GET_EXPORT_SIZE, 0, &transfer, OPS_API_GET_EXPORT_SIZE, -106},
        {API_OPS_EXPORT_TEMPLATE, 0, &transfer, OPS_API_EXPORT_TEMPLATE, -106},
        {API_OPS_IMPORT_TEMPLATE, 0, &transfer, OPS_API_IMPORT_TEMPLATE, -106},
        {API_OPS_GET_EXPORT_SIZE, 0, nullptr, OPS_API_GET_EXPORT_SIZE, -127},
        {API_OPS_EXPORT_TEMPLATE, 0, nullptr, OPS_API_EXPORT_TEMPLATE, -127},
        {API_OPS_IMPORT_TEMPLATE, 0, nullptr, OPS_API_IMPORT_TEMPLATE, -127},
        {API_OPS_IDENTIFY_MATCH_TEMPLATE, 0, &identify, OPS_API_IDENTIFY_MATCH_TEMPLATE, -238},
        {API_OPS_CLOSE_DATABASE, 7, nullptr, OPS_API_CLOSE_DATABASE, 7},  // its own status comes back
    };
    for (const auto& c : cases) {
        const Reply reply = Send(c.request, c.status, sizeof buffer, c.data);
        EXPECT_EQ(reply.number, c.reply) << c.request;
        EXPECT_EQ(reply.status, c.expected) << c.request;
        EXPECT_EQ(reply.data, nullptr) << c.request;  // the manager's records are freed, the caller's stay
    }
    // The planned size needs no database.
    QVDatabaseSizeRequest plan{10, 100, 2, 16};
    const Reply reply = Send(API_OPS_GET_DATABASE_SIZE, 0, 0, &plan);
    EXPECT_EQ(reply.status, QV_OK);
    EXPECT_EQ(reply.parameter, CQVDatabase::QVComputeDatabaseSize(10, 100, 2, 16));
    EXPECT_NE(reply.parameter, 0u);
}

TEST_F(Idle, OpenRecordsThatDoNotHoldTheirAuthenticationAreRefused) {
    EXPECT_EQ(Open("secret", sizeof(QVOpenDatabaseRecord) + 5), QV_INVALID_PARAMETER);
    EXPECT_EQ(Send(API_OPS_OPEN_DATABASE, 0, 0, nullptr).status, QV_INVALID_PARAMETER);
    EXPECT_EQ(Send(API_OPS_GET_USER_COUNT).status, QV_DATABASE_NOT_OPEN);
    EXPECT_EQ(Open("secret"), QV_OK);
    EXPECT_EQ(Send(API_OPS_GET_USER_COUNT).status, QV_OK);
}

TEST_F(Idle, DatabaseRequestsWithTheDatabaseOpen) {
    ASSERT_EQ(Open(), QV_OK);
    const Bytes sealed = matchertest::sealedTemplate(QV_TEMPLATE_VASK_FULL_REFERENCE,
                                                     matchertest::referenceTemplate(QVMatcherKind::Vask, 4));
    QVTemplateTransferRequest import{u"alice", 3, const_cast<uint8_t*>(sealed.data()), uint32_t(sealed.size()),
                                     nullptr, 0};
    ASSERT_EQ(Send(API_OPS_IMPORT_TEMPLATE, 0, 0, &import).status, QV_OK);
    EXPECT_EQ(Send(API_OPS_IMPORT_TEMPLATE, 0, 0, &import).status, QV_DB_FINGER_ALREADY_ENROLLED);
    EXPECT_EQ(Send(API_OPS_GET_USER_COUNT).parameter, 1u);

    Reply reply = Send(API_OPS_GET_USER_LIST);
    ASSERT_EQ(reply.status, QV_OK);
    auto* list = static_cast<QVDBUserList*>(reply.data);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, 1u);
    EXPECT_EQ(wide(QVUserListId(list, 0)), u"alice");
    std::free(list);

    reply = Send(API_OPS_GET_USER_RECORD, 0, 0, const_cast<char16_t*>(u"alice"));
    ASSERT_EQ(reply.status, QV_OK);
    auto* record = static_cast<QVDBUserRecordReply*>(reply.data);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->fingerCount, 1u);
    EXPECT_EQ(record->fingers[0], 3);
    std::free(record);
    reply = Send(API_OPS_GET_USER_RECORD, 0, 0, const_cast<char16_t*>(u"nobody"));
    EXPECT_EQ(reply.status, QV_DB_USER_NOT_FOUND);
    EXPECT_EQ(reply.data, nullptr);

    // The BLOB; a buffer smaller than it gets its first bytes and their count.
    uint8_t blob[] = "fingerprint";
    ASSERT_EQ(Send(API_OPS_SET_BLOB_DATA, 0, 11, blobRecord(u"alice", blob)).status, QV_OK);
    reply = Send(API_OPS_GET_BLOB_DATA_SIZE, 0, 0, const_cast<char16_t*>(u"alice"));
    EXPECT_EQ(reply.status, QV_OK);
    EXPECT_EQ(reply.parameter, 11u);
    uint8_t prefix[8] = {};
    reply = Send(API_OPS_GET_BLOB_DATA, 0, 5, blobRecord(u"alice", prefix));
    EXPECT_EQ(reply.number, 10278);
    EXPECT_EQ(reply.status, QV_OK);
    EXPECT_EQ(reply.parameter, 5u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(prefix)), "finge");

    // Export through a buffer of its size only.
    uint32_t size = 0;
    QVTemplateTransferRequest query{u"alice", 3, nullptr, 0, &size, 0};
    ASSERT_EQ(Send(API_OPS_GET_EXPORT_SIZE, 0, 0, &query).status, QV_OK);
    EXPECT_EQ(size, sealed.size());
    Bytes exported(size - 1);
    uint32_t written = 0;
    QVTemplateTransferRequest out{u"alice", 3, exported.data(), uint32_t(exported.size()), &written, 0};
    EXPECT_EQ(Send(API_OPS_EXPORT_TEMPLATE, 0, 0, &out).status, QV_BUFFER_TOO_SMALL);
    exported.resize(size);
    out.buffer = exported.data();
    out.bufferSize = size;
    ASSERT_EQ(Send(API_OPS_EXPORT_TEMPLATE, 0, 0, &out).status, QV_OK);
    EXPECT_EQ(written, size);
    EXPECT_EQ(Opened(exported.data(), written), Opened(sealed.data(), sealed.size()));

    EXPECT_EQ(Send(API_OPS_DELETE_FINGER, 3, 0, const_cast<char16_t*>(u"alice")).status, QV_OK);
    EXPECT_EQ(Send(API_OPS_DELETE_FINGER, 3, 0, const_cast<char16_t*>(u"alice")).status, QV_DB_FINGER_NOT_FOUND);
    EXPECT_EQ(Send(API_OPS_DELETE_USER, 0, 0, const_cast<char16_t*>(u"alice")).status, QV_OK);
    EXPECT_EQ(Send(API_OPS_DELETE_USER, 0, 0, const_cast<char16_t*>(u"alice")).status, QV_DB_USER_NOT_FOUND);
    EXPECT_EQ(Send(API_OPS_DELETE_ALL_USERS).status, QV_OK);
    // An id of 24 characters is read no further and refused.
    EXPECT_EQ(Send(API_OPS_DELETE_USER, 0, 0, const_cast<char16_t*>(u"abcdefghijklmnopqrstuvwxyz")).status,
              QV_DB_INVALID_USER_ID);

    EXPECT_EQ(Send(API_OPS_CLOSE_DATABASE).number, OPS_API_CLOSE_DATABASE);
    EXPECT_EQ(Send(API_OPS_DELETE_ALL_USERS).status, QV_DATABASE_NOT_OPEN);
}

TEST_F(Idle, SizeReplies) {
    Image v96(matchertest::fingerImage(1, 96, 96, 500));
    Image m128(matchertest::fingerImage(1, 128, 128, 500));
    Image v128(matchertest::fingerImage(1, 128, 128, 250));
    Image none128(matchertest::fingerImage(1, 128, 128, 300));
    const struct {
        QVMsgNumber request;
        QVImageItem* image;
        int16_t status;
    } cases[] = {
        {API_OPS_GET_MATCH_TEMPLATE_SIZE, v96.get(), 6368},
        {API_OPS_GET_MATCH_TEMPLATE_SIZE, m128.get(), 9952},
        {API_OPS_GET_MATCH_TEMPLATE_SIZE, v128.get(), 9952},
        {API_OPS_GET_MATCH_TEMPLATE_SIZE, nullptr, 9952},
        {API_OPS_GET_MATCH_TEMPLATE_SIZE, none128.get(), -127},
        {API_OPS_GET_SMALL_REFERENCE_TEMPLATE_SIZE, v96.get(), 400},
        {API_OPS_GET_SMALL_REFERENCE_TEMPLATE_SIZE, m128.get(), 11056},
        {API_OPS_GET_SMALL_REFERENCE_TEMPLATE_SIZE, nullptr, 11056},
        {API_OPS_GET_SMALL_REFERENCE_TEMPLATE_SIZE, none128.get(), 11056},
        {API_OPS_GET_REFERENCE_TEMPLATE_SIZE, nullptr, 11056},
        {API_OPS_GET_ENROLL_MAX_TOUCH, nullptr, 0},  // no chip known yet
        {API_OPS_GET_ENROLL_MAX_TOUCH, v96.get(), 303},
        {API_OPS_GET_ENROLL_MAX_TOUCH, m128.get(), 805},
        {API_OPS_GET_ENROLL_MAX_TOUCH, none128.get(), 0},
    };
    for (const auto& c : cases) {
        const Reply reply = Send(c.request, 0, 0, c.image);
        EXPECT_EQ(reply.number, QVOpsReplyNumber(c.request));
        EXPECT_EQ(reply.status, c.status) << c.request << " " << (c.image ? c.image->columns : 0);
        EXPECT_EQ(reply.data, nullptr);
    }
    const Reply exportSize = Send(API_OPS_GET_IMAGE_ITEM_EXPORT_SIZE);
    EXPECT_EQ(exportSize.status, QV_OK);
    EXPECT_EQ(exportSize.parameter, 18090u);

    // Without an image the touches are the sensor's matcher's.
    for (const auto& [chip, touches] : {std::pair{0xAD010A01u, 805}, std::pair{0x12345678u, 303}}) {
        ASSERT_EQ(control.QVPostNewMsg(SEN_OPS_NEW_CHIP_TYPE, 0, chip, nullptr), QV_OK);
        manager->QVPumpOnce();
        EXPECT_EQ(Send(API_OPS_GET_ENROLL_MAX_TOUCH).status, touches) << std::hex << chip;
    }
}

TEST_F(Idle, BuildMatchTemplateThenVerifyItAgainstTheCallersTemplates) {
    const Bytes image = Exported(13);
    Bytes tooSmall(6367, 0xAA);
    EXPECT_EQ(Build(API_OPS_BUILD_MATCH_TEMPLATE, image, tooSmall).status, QV_BUFFER_TOO_SMALL);
    EXPECT_EQ(tooSmall, Bytes(6367, 0xAA));
    Bytes matchTemplate(6368);
    Reply reply = Build(API_OPS_BUILD_MATCH_TEMPLATE, image, matchTemplate);
    ASSERT_EQ(reply.status, QV_OK);
    EXPECT_EQ(reply.parameter, 6368u);
    EXPECT_EQ(Opened(matchTemplate.data(), matchTemplate.size()).first, QV_TEMPLATE_VASK_MATCH);

    std::vector<Bytes> sealed;
    for (uint8_t finger : {11, 12, 13, 14})
        sealed.push_back(matchertest::sealedTemplate(QV_TEMPLATE_VASK_FULL_REFERENCE,
                                                     matchertest::referenceTemplate(QVMatcherKind::Vask, finger)));
    std::vector<const uint8_t*> records;
    std::vector<uint32_t> lengths;
    for (const Bytes& s : sealed) {
        records.push_back(s.data());
        lengths.push_back(uint32_t(s.size()));
    }
    QVVerifyMatchTemplateRequest verify{matchTemplate.data(), uint32_t(matchTemplate.size()), records.data(),
                                        lengths.data(), 4, nullptr};
    reply = Send(API_OPS_VERIFY_MATCH_TEMPLATE, 0, 0, &verify);
    ASSERT_EQ(reply.status, QV_MATCH);
    auto* result = static_cast<QVVerifyMatchTemplateReply*>(reply.data);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->matchIndex, 2u);
    EXPECT_EQ(result->match.matched, 1u);
    EXPECT_EQ(result->match.bestScore, 200);
    EXPECT_EQ(result->detail.coreClass, QV_NO_CORE);
    EXPECT_EQ(result->detail.quality, 80);
    std::free(result);
    EXPECT_FALSE(Access::verifyDatabaseLoaded(*manager));

    verify.count = 2;  // fingers 11 and 12 only
    reply = Send(API_OPS_VERIFY_MATCH_TEMPLATE, 0, 0, &verify);
    ASSERT_EQ(reply.status, QV_NO_MATCH);
    result = static_cast<QVVerifyMatchTemplateReply*>(reply.data);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->matchIndex, 0u);
    EXPECT_EQ(result->match.matched, 0u);
    std::free(result);
}

// An updated template comes back only when updates are on and on a match;
// a caller's buffer that cannot hold its envelope gets nothing, and as bytes
// written the size the envelope takes.
TEST_F(Idle, VerifyReturnsAnUpdatedTemplateWhenAskedOrTheSizeItTakes) {
    const Bytes image = Exported(13);
    Bytes matchTemplate(6368);
    ASSERT_EQ(Build(API_OPS_BUILD_MATCH_TEMPLATE, image, matchTemplate).status, QV_OK);
    parts.vask->growOnMatch = true;
    const Bytes own = matchertest::sealedTemplate(QV_TEMPLATE_VASK_FULL_REFERENCE,
                                                  matchertest::referenceTemplate(QVMatcherKind::Vask, 13));
    const Bytes other = matchertest::sealedTemplate(QV_TEMPLATE_VASK_FULL_REFERENCE,
                                                    matchertest::referenceTemplate(QVMatcherKind::Vask, 14));
    const struct {
        const Bytes* caller;
        uint16_t updates;
        uint32_t bufferSize;
        uint32_t written;
    } cases[] = {
        {&own, 1, 2416, 2416}, {&own, 1, 2415, 2416}, {&own, 0, 2416, 0}, {&other, 1, 2416, 0},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Send(API_OPS_SET_TEMPLATE_UPDATE, int16_t(c.updates)).number, OPS_API_SET_TEMPLATE_UPDATE);
        Bytes buffer(c.bufferSize, 0xAA);
        QVTemplateBuffer update{sizeof(QVTemplateBuffer), buffer.data(), c.bufferSize, 99, 99};
        const uint8_t* records[] = {c.caller->data()};
        const uint32_t lengths[] = {uint32_t(c.caller->size())};
        QVVerifyMatchTemplateRequest verify{matchTemplate.data(), uint32_t(matchTemplate.size()), records, lengths,
                                            1, &update};
        const Reply reply = Send(API_OPS_VERIFY_MATCH_TEMPLATE, 0, 0, &verify);
        EXPECT_EQ(reply.status, c.caller == &own ? QV_MATCH : QV_NO_MATCH);
        std::free(reply.data);
        EXPECT_EQ(update.bytesWritten, c.written) << c.updates << " " << c.bufferSize;
        // Nothing grown, or a buffer too small for it (bytes written above its size): untouched.
        if (c.written == 0 || c.written > c.bufferSize) {
            EXPECT_EQ(buffer, Bytes(c.bufferSize, 0xAA));
            EXPECT_EQ(update.quality, 0);
            continue;
        }
        const auto item = Opened(buffer.data(), c.written);
        EXPECT_EQ(item.first, QV_TEMPLATE_VASK_FULL_REFERENCE);
        EXPECT_EQ(item.second, matchertest::referenceTemplate(QVMatcherKind::Vask, 13, 2));
    }
}

TEST_F(Idle, IdentifyMatchTemplateSearchesTheMainDatabase) {
    ASSERT_EQ(Open(), QV_OK);
    for (const auto& [user, finger, id] : {std::tuple{u"alice", 2, 21}, std::tuple{u"bob", 5, 22}}) {
        const Bytes sealed = matchertest::sealedTemplate(QV_TEMPLATE_M2_REFERENCE,
                                                         matchertest::referenceTemplate(QVMatcherKind::M2, id));
        QVTemplateTransferRequest import{user, uint16_t(finger), const_cast<uint8_t*>(sealed.data()),
                                         uint32_t(sealed.size()), nullptr, 0};
        ASSERT_EQ(Send(API_OPS_IMPORT_TEMPLATE, 0, 0, &import).status, QV_OK);
    }
    for (const auto& [probe, status, finger, user] :
         {std::tuple{22, QV_MATCH, 5, u"bob"}, std::tuple{23, QV_NO_MATCH, 0, u""}}) {
        const Bytes image = Exported(uint8_t(probe), 128, 500);
        Bytes matchTemplate(9952);
        ASSERT_EQ(Build(API_OPS_BUILD_MATCH_TEMPLATE, image, matchTemplate).status, QV_OK);
        QVIdentifyMatchTemplateRequest identify{matchTemplate.data(), uint32_t(matchTemplate.size())};
        const Reply reply = Send(API_OPS_IDENTIFY_MATCH_TEMPLATE, 0, 0, &identify);
        ASSERT_EQ(reply.status, status);
        auto* result = static_cast<QVIdentifyMatchTemplateReply*>(reply.data);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->finger, finger);
        EXPECT_EQ(wide(result->userId), user);
        EXPECT_EQ(result->match.bestScore, status == QV_MATCH ? 200 : 10);
        std::free(result);
    }
    // A match template of a type no adapter reads.
    const Bytes strange = matchertest::sealedTemplate(7, Bytes(100));
    QVIdentifyMatchTemplateRequest identify{strange.data(), uint32_t(strange.size())};
    EXPECT_EQ(Send(API_OPS_IDENTIFY_MATCH_TEMPLATE, 0, 0, &identify).status, QV_FUNCTION_FAILED);
}

TEST_F(Idle, ReferenceTemplatesAndTheirSmallForms) {
    // Vask: the first 348 bytes with the kind byte set.
    Bytes reference(2416);
    Reply reply = Build(API_OPS_BUILD_REFERENCE_TEMPLATE, Exported(6), reference);
    ASSERT_EQ(reply.status, QV_OK);
    EXPECT_EQ(reply.parameter, 2416u);
    const auto full = Opened(reference.data(), reference.size());
    EXPECT_EQ(full.first, QV_TEMPLATE_VASK_FULL_REFERENCE);
    EXPECT_EQ(full.second, matchertest::referenceTemplate(QVMatcherKind::Vask, 6));

    Bytes small(399);
    EXPECT_EQ(Build(API_OPS_GET_SMALL_REFERENCE_TEMPLATE, reference, small).status, QV_BUFFER_TOO_SMALL);
    small.resize(400);
    reply = Build(API_OPS_GET_SMALL_REFERENCE_TEMPLATE, reference, small);
    ASSERT_EQ(reply.status, QV_OK);
    const auto reduced = Opened(small.data(), small.size());
    EXPECT_EQ(reduced.first, QV_TEMPLATE_VASK_SMALL_REFERENCE);
    Bytes expected(full.second.begin(), full.second.begin() + 348);
    expected[13] = 2;
    EXPECT_EQ(reduced.second, expected);
    // A small template cannot be reduced again.
    Bytes again(400);
    EXPECT_EQ(Build(API_OPS_GET_SMALL_REFERENCE_TEMPLATE, small, again).status, QV_FUNCTION_FAILED);

    // M2: the same composite in a new envelope.
    const Bytes composite = matchertest::sealedTemplate(QV_TEMPLATE_M2_REFERENCE,
                                                        matchertest::referenceTemplate(QVMatcherKind::M2, 9, 3));
    Bytes copy(11056);
    ASSERT_EQ(Build(API_OPS_GET_SMALL_REFERENCE_TEMPLATE, composite, copy).status, QV_OK);
    EXPECT_EQ(Opened(copy.data(), copy.size()), Opened(composite.data(), composite.size()));

    // Images of no adapter's geometry, and images this installation never marked.
    Bytes out(11056);
    EXPECT_EQ(Build(API_OPS_BUILD_REFERENCE_TEMPLATE, Exported(6, 128, 300), out).status, QV_FUNCTION_FAILED);
    Image raw(matchertest::fingerImage(6));
    const Bytes unmarked(reinterpret_cast<uint8_t*>(raw.get()), reinterpret_cast<uint8_t*>(raw.get()) + 18080);
    EXPECT_LT(Build(API_OPS_BUILD_MATCH_TEMPLATE, unmarked, out).status, 0);
    QVTemplateRequest missing{nullptr, 0, out.data(), uint32_t(out.size())};
    EXPECT_EQ(Send(API_OPS_BUILD_MATCH_TEMPLATE, 0, 0, &missing).status, QV_FUNCTION_FAILED);
}

TEST_F(Idle, UpdateTemplateContinuesTheCallersTemplate) {
    parts.vask->goodViews = 2;
    const Bytes image = Exported(8);
    Bytes first(2416);
    QVUpdateTemplateRequest params{sizeof(QVUpdateTemplateRequest), image.data(), nullptr, 0, 9,
                                     {sizeof(QVTemplateBuffer), first.data(), uint32_t(first.size()), 0, 0}};
    ASSERT_EQ(Send(API_OPS_UPDATE_TEMPLATE, 0, 0, &params).status, QV_OK);
    EXPECT_EQ(params.result.bytesWritten, 2416u);
    EXPECT_EQ(params.complete, 0u);
    EXPECT_EQ(params.result.quality, 80);
    EXPECT_EQ(Opened(first.data(), first.size()).second, matchertest::referenceTemplate(QVMatcherKind::Vask, 8, 1));

    Bytes second(2416);
    params = {sizeof(QVUpdateTemplateRequest), image.data(), first.data(), uint32_t(first.size()), 0,
              {sizeof(QVTemplateBuffer), second.data(), uint32_t(second.size()), 0, 0}};
    ASSERT_EQ(Send(API_OPS_UPDATE_TEMPLATE, 0, 0, &params).status, QV_OK);
    EXPECT_EQ(params.complete, 1u);
    EXPECT_EQ(Opened(second.data(), second.size()).second, matchertest::referenceTemplate(QVMatcherKind::Vask, 8, 2));

    // A buffer too small for the envelope gets nothing; a previous template
    // of another adapter is refused.
    Bytes small(2415, 0xAA);
    params = {sizeof(QVUpdateTemplateRequest), image.data(), second.data(), uint32_t(second.size()), 0,
              {sizeof(QVTemplateBuffer), small.data(), uint32_t(small.size()), 7, 7}};
    EXPECT_EQ(Send(API_OPS_UPDATE_TEMPLATE, 0, 0, &params).status, QV_BUFFER_TOO_SMALL);
    EXPECT_EQ(params.result.bytesWritten, 0u);
    EXPECT_EQ(small, Bytes(2415, 0xAA));
    const Bytes m2 = matchertest::sealedTemplate(QV_TEMPLATE_M2_REFERENCE,
                                                 matchertest::referenceTemplate(QVMatcherKind::M2, 8));
    params = {sizeof(QVUpdateTemplateRequest), image.data(), m2.data(), uint32_t(m2.size()), 0,
              {sizeof(QVTemplateBuffer), second.data(), uint32_t(second.size()), 0, 0}};
    EXPECT_EQ(Send(API_OPS_UPDATE_TEMPLATE, 0, 0, &params).status, QV_FUNCTION_FAILED);
}

std::vector<std::string> LogLines(const std::string& file) { return pdctest::LogLines(file, kQVOpsManagerKeyId); }

bool AnyLineHas(const std::vector<std::string>& lines, const std::string& a, const std::string& b = "") {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.find(a) != std::string::npos && l.find(b) != std::string::npos;
    });
}

// The template requests of the programs log as transactions do: an update's
// image at the enrolment level, the matches at the full level, and every
// template a request grows, under the TID of its series.
TEST_F(Idle, TheTemplateRequestsGoToDataCollection) {
    for (const uint32_t level : {QV_PDC_ENROLL, QV_PDC_ALL}) {
        SCOPED_TRACE(level);
        const std::string dir = testsupport::sandboxDir() + "/idle-pdc-" + std::to_string(level) + "/";
        auto* params = static_cast<QVPDCParams*>(std::calloc(1, sizeof(QVPDCParams)));
        params->level = level;
        std::strncpy(params->directory, dir.c_str(), sizeof params->directory - 1);
        ASSERT_EQ(control.QVPostNewMsg(SVC_OPS_SET_PDC_PARAMS, 0, 0, params), QV_OK);
        manager->QVPumpOnce();
        ASSERT_EQ(Open(), QV_OK);

        // Two views of an update series; the adapter reports the second.
        const Bytes image = Exported(8);
        Bytes first(2416), second(2416);
        QVUpdateTemplateRequest update{sizeof(QVUpdateTemplateRequest), image.data(), nullptr, 0, 0,
                                         {sizeof(QVTemplateBuffer), first.data(), uint32_t(first.size()), 0, 0}};
        ASSERT_EQ(Send(API_OPS_UPDATE_TEMPLATE, 0, 0, &update).status, QV_OK);
        const std::string series = Access::pdc(*manager)->QVGetTID(false);
        parts.vask->reportViews = true;
        update = {sizeof(QVUpdateTemplateRequest), image.data(), first.data(), uint32_t(first.size()), 0,
                  {sizeof(QVTemplateBuffer), second.data(), uint32_t(second.size()), 0, 0}};
        ASSERT_EQ(Send(API_OPS_UPDATE_TEMPLATE, 0, 0, &update).status, QV_OK);
        parts.vask->reportViews = false;

        // A verify and an identify of match templates that grow the template.
        ASSERT_EQ(Send(API_OPS_SET_TEMPLATE_UPDATE, 1).number, OPS_API_SET_TEMPLATE_UPDATE);
        parts.vask->growOnMatch = true;
        Bytes matchTemplate(6368);
        ASSERT_EQ(Build(API_OPS_BUILD_MATCH_TEMPLATE, Exported(13), matchTemplate).status, QV_OK);
        const Bytes own = matchertest::sealedTemplate(QV_TEMPLATE_VASK_FULL_REFERENCE,
                                                      matchertest::referenceTemplate(QVMatcherKind::Vask, 13));
        Bytes grown(2416);
        QVTemplateBuffer updated{sizeof(QVTemplateBuffer), grown.data(), uint32_t(grown.size()), 0, 0};
        const uint8_t* records[] = {own.data()};
        const uint32_t lengths[] = {uint32_t(own.size())};
        QVVerifyMatchTemplateRequest verify{matchTemplate.data(), uint32_t(matchTemplate.size()), records, lengths, 1,
                                            &updated};
        Reply reply = Send(API_OPS_VERIFY_MATCH_TEMPLATE, 0, 0, &verify);
        EXPECT_EQ(reply.status, QV_MATCH);
        std::free(reply.data);
        QVTemplateTransferRequest import{u"bob", uint16_t(4 + level), const_cast<uint8_t*>(own.data()),
                                         uint32_t(own.size()), nullptr, 0};
        ASSERT_EQ(Send(API_OPS_IMPORT_TEMPLATE, 0, 0, &import).status, QV_OK);
        QVIdentifyMatchTemplateRequest identify{matchTemplate.data(), uint32_t(matchTemplate.size())};
        reply = Send(API_OPS_IDENTIFY_MATCH_TEMPLATE, 0, 0, &identify);
        EXPECT_EQ(reply.status, QV_MATCH);
        std::free(reply.data);
        parts.vask->growOnMatch = false;
        ASSERT_EQ(Send(API_OPS_CLOSE_DATABASE).number, OPS_API_CLOSE_DATABASE);
        ASSERT_EQ(Send(API_OPS_SET_TEMPLATE_UPDATE, 0).number, OPS_API_SET_TEMPLATE_UPDATE);

        const auto frames = LogLines(dir + "ImageInfoLog.txt");
        EXPECT_EQ(std::count_if(frames.begin(), frames.end(),
                                [](const std::string& l) { return l.find("UPDTMP") != std::string::npos; }),
                  2);
        const auto composites = LogLines(dir + "CompositeInfoLog.txt");
        EXPECT_TRUE(AnyLineHas(composites, series + ", ", "Remote")) << "the series' TID leads the update's line";
        EXPECT_TRUE(AnyLineHas(composites, "VRFYMT"));
        EXPECT_TRUE(AnyLineHas(composites, "IDFYMT", "bob"));
        const auto matches = LogLines(dir + "MatchLog.txt");
        if (level == QV_PDC_ALL) {
            EXPECT_EQ(matches.size(), 3u);  // the header, the verify, the identify
            EXPECT_TRUE(AnyLineHas(matches, "MA", "bob"));
        } else {
            EXPECT_TRUE(matches.empty());
        }
        std::vector<QVBlobItemSummary> items;
        ASSERT_EQ(QVListBlobFile((dir + "QVPDCTFile1.qvb").c_str(), &items), QV_OK);
        EXPECT_EQ(items.size(), 3u);  // the update's, the verify's and the identify's
        std::vector<QVBlobItemSummary> images;
        ASSERT_EQ(QVListBlobFile((dir + "QVPDCLevel1File1.qvb").c_str(), &images), QV_OK);
        EXPECT_EQ(images.size(), 2u);
    }
}

// The open is traced with its path and mode; the authentication bytes reach
// no trace line at any level.
TEST_F(Idle, TheAuthenticationOfAnOpenIsNeverTraced) {
    norviktrace::Settings everything;
    everything.masks[QV_TRACE_OPS_MGR] = 0xFFFFFFFFu;
    everything.masks[QV_TRACE_DATABASE_MGR] = 0xFFFFFFFFu;
    norviktrace::TraceViewer viewer(everything, "A");
    ASSERT_EQ(viewer.attach(), 1);
    CQVETrace* channel = QVCreateETrace();
    ASSERT_NE(channel, nullptr);
    std::vector<std::string> lines;
    const auto collect = [&](const norviktrace::Event& e) {
        if (e.kind == norviktrace::Event::Kind::Line) lines.push_back(e.text);
    };
    viewer.poll(collect);
    channel->QVProcessControlMsgs();
    ASSERT_TRUE(channel->QVIsTraced(QV_TRACE_OPS_MGR, QV_TRACE_INFO));

    EXPECT_EQ(Open("s3cr3t-pass", sizeof(QVOpenDatabaseRecord) + 5), QV_INVALID_PARAMETER);
    EXPECT_EQ(Open("s3cr3t-pass"), QV_OK);
    viewer.poll(collect);
    QVReleaseETrace();
    const auto holds = [&](const std::string& text) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != l.npos; });
    };
    EXPECT_TRUE(holds("Idle.qvd"));
    EXPECT_TRUE(holds("QVIdle: OPS_API_OPEN_DATABASE failed"));
    EXPECT_FALSE(holds("s3cr3t"));
}

// Outside idle mode the idle requests reach the transaction's handler and
// get no reply.
TEST_F(Idle, OtherModesDropTheRequests) {
    Access::begin(*manager, QV_OPS_MODE_ENROLL);
    ASSERT_EQ(control.QVPostNewMsg(API_OPS_GET_ENROLL_MAX_TOUCH, 0, 0, nullptr), QV_OK);
    manager->QVPumpOnce();
    EXPECT_EQ(services.QVGetMsg(), nullptr);
}

}  // namespace
