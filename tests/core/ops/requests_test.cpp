// The requests every mode honours, data ownership, the idle stand-in and the
// sensor matcher chosen by chip type.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "access.h"
#include "ops/idle_records.h"
#include "core/imageitem/image_export.h"
#include "harness.h"

namespace opstest {
namespace {

using Access = CQVOpsManagerAccess;

template <typename T>
T* heapCopy(const T& value) {
    auto* copy = static_cast<T*>(std::malloc(sizeof(T)));
    std::memcpy(copy, &value, sizeof(T));
    return copy;
}

// Each request honoured in any mode, in each mode (and in a mode value that
// is none): its effect, its one reply or none, and the mode it leaves.
class AnyModeRequests : public ::testing::TestWithParam<uint16_t> {
protected:
    void SetUp() override {
        const uint16_t mode = GetParam();
        if (mode == QV_OPS_MODE_WAIT_FOR_FINGER_ON_MSG || mode == QV_OPS_MODE_SPOOF_CHECK_WAIT) {
            Access::wait(h.mgr(), mode, QV_OPS_MODE_VERIFY);
            Access::stampViewRequest(h.mgr(), h.clock.tickCount());
        } else {
            Access::begin(h.mgr(), mode);
        }
    }

    // Posts, runs one pass and returns what went to the services queue.
    std::vector<Posted> send(QVMsgNumber number, int16_t status = 0, uintptr_t parameter = 0, void* data = nullptr) {
        h.post(number, status, parameter, data);
        EXPECT_TRUE(h.pump());
        EXPECT_EQ(Access::mode(h.mgr()), GetParam()) << "request " << number;
        return h.services();
    }

    static void expectReply(const std::vector<Posted>& posted, QVMsgNumber number, QVStatus status) {
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].number, number);
        EXPECT_EQ(posted[0].status, status);
        EXPECT_EQ(posted[0].data, nullptr);
    }

    OpsHarness h;
};

TEST_P(AnyModeRequests, MatchParamsAreReplacedWholeOrLeftWithoutData) {
    const QVMatchParams params{12, 25, 300, 0};
    expectReply(send(API_OPS_SET_MATCH_PARAMS, 0, 0, const_cast<QVMatchParams*>(&params)), OPS_API_SET_MATCH_PARAMS,
                QV_OK);
    EXPECT_EQ(std::memcmp(&Access::matchParams(h.mgr()), &params, sizeof params), 0);

    expectReply(send(API_OPS_SET_MATCH_PARAMS), OPS_API_SET_MATCH_PARAMS, QV_NULL_POINTER);
    EXPECT_EQ(std::memcmp(&Access::matchParams(h.mgr()), &params, sizeof params), 0);
}

TEST_P(AnyModeRequests, SpoofLevelAndTemplateUpdateComeInTheStatusField) {
    EXPECT_EQ(Access::spoofLevel(h.mgr()), 0);
    EXPECT_EQ(Access::templateUpdate(h.mgr()), 1);
    expectReply(send(API_OPS_SET_SPOOF_LEVEL, 2), OPS_API_SET_SPOOF_LEVEL, QV_OK);
    expectReply(send(API_OPS_SET_TEMPLATE_UPDATE, 0), OPS_API_SET_TEMPLATE_UPDATE, QV_OK);
    EXPECT_EQ(Access::spoofLevel(h.mgr()), 2);
    EXPECT_EQ(Access::templateUpdate(h.mgr()), 0);
}

TEST_P(AnyModeRequests, DataCollectionRequestsReachTheCollector) {
    h.parts.pdc->purgeStatus = -33;
    expectReply(send(API_OPS_PURGE_PDC_DATA, 0, 6), OPS_API_PURGE_PDC_DATA, -33);
    EXPECT_EQ(h.parts.pdc->purges, std::vector<uintptr_t>{6});

    QVPDCParams params{1, 2, "/var/pdc"};
    EXPECT_TRUE(send(SVC_OPS_SET_PDC_PARAMS, 0, 0, heapCopy(params)).empty());  // freed by the manager
    ASSERT_EQ(h.parts.pdc->params.size(), 1u);
    EXPECT_EQ(h.parts.pdc->params[0].level, 2u);
    EXPECT_STREQ(h.parts.pdc->params[0].directory, "/var/pdc");

    QVPDCConfirmRecord record{};
    record.matched = 1;
    record.confirmed = 1;
    std::memcpy(record.correctUserId, "someone", 8);
    record.correctFinger = 7;
    EXPECT_TRUE(send(API_OPS_PDC_CONFIRM_RESULTS_READY, 0, reinterpret_cast<uintptr_t>(heapCopy(record))).empty());
    ASSERT_EQ(h.parts.pdc->confirmed.size(), 1u);
    EXPECT_EQ(h.parts.pdc->confirmed[0].correctFinger, 7);
}

TEST_P(AnyModeRequests, UploadBuildsTheFileInTheRequestsDirectoryAndHandsTheRequestOn) {
    auto* request = static_cast<QVFTPRequest*>(std::calloc(1, sizeof(QVFTPRequest)));
    std::memcpy(request->buildDirectory, u"/tmp/up", sizeof(u"/tmp/up"));
    h.parts.pdc->blobStatus = QV_OK;
    const auto posted = send(SVC_OPS_UPLOAD_PDC_DATA, 0, 0, request);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].number, OPS_SVC_START_FTP_XFER);
    EXPECT_EQ(posted[0].status, QV_OK);
    EXPECT_EQ(posted[0].data, request);
    EXPECT_EQ(h.parts.pdc->blobDirectories, std::vector<std::string>{"/tmp/up"});

    // A directory that does not fit in 260 bytes is refused, not cut.
    for (char16_t& c : request->buildDirectory) c = u'\u00e9';  // two bytes each
    const auto refused = send(SVC_OPS_UPLOAD_PDC_DATA, 0, 0, request);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].status, QV_INVALID_PARAMETER);
    EXPECT_EQ(h.parts.pdc->blobDirectories.size(), 1u);
    std::free(request);

    const auto empty = send(SVC_OPS_UPLOAD_PDC_DATA);
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].status, QV_NULL_POINTER);
}

TEST_P(AnyModeRequests, CopyPixelsDeciphersTheItemsCopyAndSendsTheRecordBack) {
    QVImageItem* item = newImageItem(1, 96, 96, 250, 16, 0x5A);
    auto* record = static_cast<QVCopyPixelsRecord*>(std::calloc(1, sizeof(QVCopyPixelsRecord)));
    CQVImportExportImageItem exporter(nullptr);
    ASSERT_EQ(exporter.QVExportImageItem(record->exportedItem, reinterpret_cast<uint8_t*>(item), false, 0, nullptr),
              QV_OK);
    std::free(item);

    const auto good = send(API_OPS_COPY_IMAGE_PIXELS, 0, 0, record);
    ASSERT_EQ(good.size(), 1u);
    EXPECT_EQ(good[0].number, OPS_API_COPY_IMAGE_PIXELS);
    EXPECT_EQ(good[0].status, QV_OK);
    ASSERT_EQ(good[0].data, record);
    EXPECT_EQ(std::count(record->pixels, record->pixels + 96 * 96, 0x5A), 96 * 96);

    expectReply(send(API_OPS_COPY_IMAGE_PIXELS), OPS_API_COPY_IMAGE_PIXELS, QV_FUNCTION_FAILED);
    record->exportedItem[4] = 0xFF;  // a width no item has
    const auto bad = send(API_OPS_COPY_IMAGE_PIXELS, 0, 0, record);
    ASSERT_EQ(bad.size(), 1u);
    EXPECT_LT(bad[0].status, 0);
    EXPECT_EQ(bad[0].data, record);
    std::free(record);
}

TEST_P(AnyModeRequests, GainControllerSetsThePuntLimit) {
    struct Row {
        int16_t controller;
        uint16_t limit;
    };
    for (const Row row : {Row{2, 1}, Row{1, 2}, Row{2, 1}, Row{0, 2}, Row{2, 1}, Row{-1, 2}, Row{3, 2}}) {
        EXPECT_TRUE(send(SEN_OPS_GAIN_CONTROL_TYPE, row.controller).empty());
        EXPECT_EQ(Access::agcPuntLimit(h.mgr()), row.limit) << "controller " << row.controller;
    }
}

TEST_P(AnyModeRequests, AbortEndsTheModeWithOneEndOfTransaction) {
    Access::setVerifyDatabaseLoaded(h.mgr(), true);
    for (int i = 0; i < 2; ++i) {
        h.post(SVC_OPS_ABORT_TRANSACTION);
        ASSERT_TRUE(h.pump());
    }
    EXPECT_TRUE(h.services().empty());
    EXPECT_EQ(Access::mode(h.mgr()), QV_OPS_MODE_IDLE);
    EXPECT_FALSE(Access::verifyDatabaseLoaded(h.mgr()));
    EXPECT_EQ(h.parts.verifyDatabase->closes, 1);
    const auto sensor = h.sensor();
    ASSERT_EQ(sensor.size(), 1u);  // post-unique
    EXPECT_EQ(sensor[0].number, OPS_SEN_END_TRANSACTION);
}

TEST_P(AnyModeRequests, StopIsAnsweredWithTheRecordItself) {
    const auto posted = send(SVC_OPS_STOP_MANAGER);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].number, OPS_SVC_MGR_STOPPING);
    EXPECT_EQ(h.mgr().QVThreadState(), QV_THREAD_FINISH);

    // Begin requests now get nothing; their data is freed.
    h.post(API_OPS_BEGIN_VALIDATE_ID, 0, 0, std::malloc(48));
    h.post(API_OPS_BEGIN_VERIFY);
    EXPECT_TRUE(h.pump(2));
    EXPECT_TRUE(h.services().empty());

    h.post(SVC_OPS_EXIT_MANAGER);
    EXPECT_FALSE(h.pump());
    const auto stopped = h.services();
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0].number, OPS_SVC_MGR_STOPPED);
}

INSTANTIATE_TEST_SUITE_P(EveryMode, AnyModeRequests,
                         ::testing::Values(QV_OPS_MODE_IDLE, QV_OPS_MODE_ENROLL, QV_OPS_MODE_VERIFY,
                                           QV_OPS_MODE_IDENTIFY, QV_OPS_MODE_VALIDATE_ID, QV_OPS_MODE_ACQUIRE_IMAGE,
                                           QV_OPS_MODE_WAIT_FOR_FINGER_ON_MSG, QV_OPS_MODE_SPOOF_CHECK_WAIT,
                                           uint16_t{9}));

TEST(OpsNewChipType, M2ChipsGetTheM2MatcherAndEveryOtherVask) {
    struct Row {
        uint32_t chip;
        bool m2;
    };
    const Row rows[] = {
        {0xAD0109FF, false}, {0xAD010A00, true}, {0xAD010A01, true}, {0xAD010AFF, true}, {0xAD010B00, true},
        {0xAD010BFF, true},  {0xAD010C00, false}, {0xAC010A00, false}, {0xAD000A00, false}, {0, false},
        {0xFFFFFFFF, false},
    };
    OpsHarness h;
    EXPECT_EQ(Access::sensorMatcher(h.mgr()), nullptr);
    for (const Row& row : rows) {
        h.fakeSensor.script.push_back({SensorStep::Kind::Chip, row.chip});
        ASSERT_TRUE(h.fakeSensor.play());
        h.pump();
        CQVBaseMatcher* expected = row.m2 ? static_cast<CQVBaseMatcher*>(h.parts.m2) : h.parts.vask;
        EXPECT_EQ(Access::sensorMatcher(h.mgr()), expected) << std::hex << row.chip;
    }
    EXPECT_TRUE(h.services().empty());
}

// Exactly these requests carry data that the sender allocated for the
// manager; every other record's data stays with its sender.
TEST(OpsMessageData, FreedOnlyWhereTheManagerOwnsIt) {
    const std::set<QVMsgNumber> owned{API_OPS_BEGIN_ENROLL,  API_OPS_BEGIN_VALIDATE_ID, API_OPS_OPEN_DATABASE,
                                      API_OPS_GET_BLOB_DATA, API_OPS_SET_BLOB_DATA,     API_OPS_COPY_IMAGE_PIXELS,
                                      SVC_OPS_IMAGE_ITEM,    SVC_OPS_SET_PDC_PARAMS};
    for (QVMsgNumber number = API_OPS_BEGIN_ACQUIRE_IMAGE; number <= SEN_OPS_GAIN_CONTROL_TYPE; ++number) {
        void* data = std::malloc(16);
        QVThreadMsg msg{number, 0, 0, data};
        CQVOpsManager::QVFreeMessageData(&msg);
        if (owned.count(number)) {
            EXPECT_EQ(msg.data, nullptr) << number;
        } else {
            EXPECT_EQ(msg.data, data) << number;
            std::free(data);
        }
    }
}

// Until the transactions are built, every begin request that expects a
// reply gets its own reply number with QV_NOT_AVAILABLE at once, and no data
// rides back: a reply's data would be the sender's. (The other idle requests
// have their own suite, idle_test.cpp.)
TEST(OpsIdle, MatchBeginsThatCannotStartAreRefusedWithoutData) {
    struct Row {
        QVMsgNumber request;
        QVMsgNumber reply;
        QVStatus status;
    };
    const Row rows[] = {
        {API_OPS_BEGIN_VALIDATE_ID, OPS_API_BEGIN_VALIDATE_ID, QV_INVALID_PARAMETER},  // an empty id
        {API_OPS_BEGIN_IDENTIFY, OPS_API_BEGIN_IDENTIFY, QV_DATABASE_NOT_OPEN},
        {API_OPS_BEGIN_VERIFY, OPS_API_BEGIN_VERIFY, QV_FUNCTION_FAILED},  // no verify records
    };
    OpsHarness h;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.request);
        static int callersData = 0;
        const bool owned = row.request == API_OPS_BEGIN_ENROLL || row.request == API_OPS_BEGIN_VALIDATE_ID;
        h.post(row.request, 0, 1, owned ? std::calloc(1, 48) : &callersData);
        h.pump();
        const auto posted = h.services();
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].number, row.reply);
        EXPECT_EQ(posted[0].status, row.status);
        EXPECT_EQ(posted[0].data, nullptr);
    }
    // Records without a reply are dropped, their data freed where owned.
    h.post(SVC_OPS_IMAGE_ITEM, 3, 0, newImageItem(1));
    h.post(SVC_OPS_FINGER_ON);
    h.post(SEN_OPS_SPOOF_DETECT_RESULT, 0, 1);
    h.post(SVC_OPS_EXIT_MANAGER);  // not stopping: unexpected
    EXPECT_TRUE(h.pump(4));
    EXPECT_TRUE(h.services().empty());
    EXPECT_TRUE(h.sensor().empty());
}

}  // namespace
}  // namespace opstest
