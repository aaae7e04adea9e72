#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/database/database.h"
#include "fixture.h"
#include "plat/clock.h"
#include "plat/text.h"
#include "ops/idle_records.h"
#include "services/tuning.h"

namespace svctest {
namespace {

using ServicesApi = ServicesTest;

// Every operation of a services manager that is not (or no longer) created.
void expectNotInitialised(CQVServicesMgr& m) {
    char16_t wide[255] = {};
    char narrow[254] = {};
    QVOpenSensorRequest request{};
    int16_t h = 0, w = 0;
    uint8_t pixels[16];
    const std::vector<std::pair<const char*, std::function<QVStatus()>>> calls = {
        {"QVGetNextSensorNameW", [&] { return m.QVGetNextSensorNameW(wide); }},
        {"QVGetNextSensorName", [&] { return m.QVGetNextSensorName(narrow); }},
        {"QVOpenSensorW", [&] { return m.QVOpenSensorW(nullptr, 1); }},
        {"QVOpenSensor", [&] { return m.QVOpenSensor("x", 1); }},
        {"QVOpenSpecifiedSensor", [&] { return m.QVOpenSpecifiedSensor(&request); }},
        {"QVCloseSensor", [&] { return m.QVCloseSensor(); }},
        {"QVStoreSensorParams", [&] { return m.QVStoreSensorParams(nullptr); }},
        {"QVBeginAcquireImage", [&] { return m.QVBeginAcquireImage(nullptr, nullptr, 0, nullptr); }},
        {"QVEndAcquireImage", [&] { return m.QVEndAcquireImage(nullptr); }},
        {"QVGetImageXYSizes", [&] { return m.QVGetImageXYSizes(nullptr, &h, &w); }},
        {"QVCopyImagePixels", [&] { return m.QVCopyImagePixels(pixels, pixels); }},
        {"QVCancelFTPXfer", [&] { return m.QVCancelFTPXfer(); }},
        {"QVEndAcquireImageEx", [&] { return m.QVEndAcquireImageEx(nullptr); }},
        {"QVSetLEDState", [&] { return m.QVSetLEDState(0); }},
        {"QVSetSpoofLevel", [&] { return m.QVSetSpoofLevel(0); }},
        {"QVGetOperatingMode", [&] { uint32_t mode = 0; return m.QVGetOperatingMode(&mode); }},
        {"QVSetOperatingMode", [&] { return m.QVSetOperatingMode(QV_MODE_FIXED_TEMPLATES); }},
        {"QVSetAsyncNotificationCallback", [&] { return m.QVSetAsyncNotificationCallback(nullptr, nullptr); }},
    };
    for (const auto& [name, call] : calls) EXPECT_EQ(call(), QV_NOT_INITALIZED) << name;
    EXPECT_EQ(m.QVGetImageItemSize(), 0u);
    EXPECT_EQ(m.QVGetImagePixelBufferSize(nullptr), 0u);
    EXPECT_EQ(m.QVGetImagePixelPointer(pixels), nullptr);
    EXPECT_EQ(m.QVGetNextMessage(), nullptr);
    m.QVAbortTransaction();
    m.QVReleaseMessage(nullptr);
}

TEST(ServicesApiLifecycle, EveryOperationIsRefusedBeforeCreateAndAfterClose) {
    fakes::Factory factory;
    CQVServicesMgr m(&factory);
    expectNotInitialised(m);
    EXPECT_EQ(factory.ops, nullptr);
    ASSERT_EQ(m.QVCreate(), QV_OK);
    EXPECT_EQ(m.QVClose(), QV_OK);
    expectNotInitialised(m);
    EXPECT_EQ(m.QVClose(), QV_OK);
}

TEST_F(ServicesApi, ImageItemHelpers) {
    int16_t h = 0, w = 0;
    EXPECT_EQ(mgr->QVGetImageXYSizes(nullptr, &h, &w), QV_OK);
    EXPECT_EQ(h, 128);
    EXPECT_EQ(w, 128);
    EXPECT_EQ(mgr->QVGetImagePixelBufferSize(nullptr), 16384u);
    EXPECT_EQ(mgr->QVGetImageItemSize(), 18090u);

    QVImageItem* item = fakes::newImageItem(0, 20, 30, 0x42);
    EXPECT_EQ(mgr->QVGetImageXYSizes(item, &h, nullptr), QV_INVALID_PARAMETER);
    EXPECT_EQ(mgr->QVGetImageXYSizes(item, &h, &w), QV_OK);
    EXPECT_EQ(h, 20);
    EXPECT_EQ(w, 30);
    EXPECT_EQ(mgr->QVGetImagePixelBufferSize(item), 600u);
    EXPECT_EQ(mgr->QVGetImagePixelPointer(item), item->pixels);
    std::vector<uint8_t> copy(600);
    EXPECT_EQ(mgr->QVCopyImagePixels(copy.data(), item), QV_OK);
    EXPECT_EQ(copy, std::vector<uint8_t>(600, 0x42));
    EXPECT_EQ(mgr->QVCopyImagePixels(nullptr, item), QV_INVALID_PARAMETER);

    // An enciphered item's pixels come only through the operations manager.
    item->itemType = QV_ITEM_EXPORTED_ENCIPHERED;
    EXPECT_EQ(mgr->QVGetImagePixelPointer(item), nullptr);
    EXPECT_EQ(mgr->QVCopyImagePixels(copy.data(), item), 7);
    EXPECT_EQ(opsReceived(API_OPS_COPY_IMAGE_PIXELS), 1);

    // A header that does not describe its pixels is refused.
    item->rows = 200;
    EXPECT_EQ(mgr->QVGetImageXYSizes(item, &h, &w), QV_INVALID_PARAMETER);
    EXPECT_EQ(mgr->QVGetImagePixelPointer(item), nullptr);
    EXPECT_EQ(mgr->QVCopyImagePixels(copy.data(), item), QV_INVALID_PARAMETER);
    std::free(item);
}

TEST_F(ServicesApi, OpenChecksItsArgumentsAndCloseFollowsTheState) {
    EXPECT_EQ(mgr->QVCloseSensor(), QV_OK);  // nothing open
    for (uint32_t mode : {0u, 4u}) EXPECT_EQ(mgr->QVOpenSensorW(u"x", mode), QV_INVALID_PARAMETER);
    QVOpenSensorRequest request{};
    request.commType = 2;
    EXPECT_EQ(mgr->QVOpenSpecifiedSensor(&request), QV_INVALID_PARAMETER);
    EXPECT_EQ(factory.context.openCalls.load(), 0);
    EXPECT_EQ(mgr->QVStoreSensorParams(nullptr), QV_FUNCTION_FAILED);

    request.commType = QV_COMM_USB_DRIVER;
    request.accessMode = QV_ACCESS_SHARED;
    ASSERT_EQ(mgr->QVOpenSpecifiedSensor(&request), QV_OK);
    EXPECT_EQ(request.accessMode, QV_ACCESS_EXCLUSIVE);
    EXPECT_EQ(std::u16string(request.deviceName), u"\\\\.\\QLUSB-0");
    EXPECT_EQ(mgr->QVGetTransactionState(), QV_TRANSACTION_IDLE);
    EXPECT_EQ(mgr->QVOpenSensorW(u"again", 1), QV_FUNCTION_FAILED);  // already open
    EXPECT_TRUE(factory.sensor->waitFor(SVC_SEN_ATTACH_SENSOR));
    EXPECT_TRUE(factory.sensor->waitFor(SVC_SEN_SET_PDC_PARAMS));
    EXPECT_TRUE(factory.ops->waitFor(SVC_OPS_SET_PDC_PARAMS));
    EXPECT_EQ(mgr->QVStoreSensorParams(nullptr), QV_OK);

    Access::setState(*mgr, QV_TRANSACTION_ACQUIRING);
    EXPECT_EQ(mgr->QVCloseSensor(), QV_FUNCTION_FAILED);
    EXPECT_TRUE(Access::hasSensorContext(*mgr));
    Access::setState(*mgr, QV_TRANSACTION_IDLE);
    EXPECT_EQ(mgr->QVCloseSensor(), QV_OK);
    EXPECT_EQ(mgr->QVGetTransactionState(), QV_TRANSACTION_CLOSED);
    EXPECT_FALSE(Access::hasSensorContext(*mgr));
}

// An authentication record longer than any database heap is refused before
// a byte of it is read: the caller's buffer may be far shorter than it says.
TEST_F(ServicesApi, AnAuthenticationRecordNoHeapCouldHoldIsRefusedUnread) {
    const uint8_t auth[4] = {1, 2, 3, 4};
    struct Row {
        uint32_t size;
        uint32_t authLength;
    };
    const Row rows[] = {{0, 0x7FFFFFFF}, {0, 0xFFFFFFFF}, {0x7FF00000, 0x100000}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.authLength);
        EXPECT_EQ(mgr->QVOpenDatabaseW(u"C:\\db.dat", 1, row.size, auth, row.authLength), QV_INVALID_PARAMETER);
    }
    syncOps();
    EXPECT_EQ(opsReceived(API_OPS_OPEN_DATABASE), 0);
}

TEST_F(ServicesApi, SensorNamesComeInEnumerationOrder) {
    factory.context.usbNames = {u"USB A", u"USB B", nullptr};
    factory.context.serialNames = {u"Serial C"};
    char16_t name[255] = {};
    std::vector<std::u16string> names;
    QVStatus status;
    while ((status = mgr->QVGetNextSensorNameW(name)) == QV_OK) names.emplace_back(name);
    EXPECT_EQ(status, QV_END_OF_LIST);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"USB A", u"USB B", u"Serial C"}));
    EXPECT_EQ(mgr->QVGetNextSensorNameW(nullptr), QV_NULL_POINTER);

    char narrow[254] = "";
    ASSERT_EQ(mgr->QVGetNextSensorName(narrow), QV_OK);
    EXPECT_STREQ(narrow, "USB A");
}

TEST_F(ServicesApi, DataCollectionDirectoryIsBoundedAndEndsInASeparator) {
    open();
    struct Row {
        std::string directory;
        QVStatus status;
        std::string stored;
    };
    const Row rows[] = {
        {"C:\\PDC", QV_OK, "C:\\PDC\\"},
        {"C:\\Logs\\", QV_OK, "C:\\Logs\\"},
        {std::string(258, 'd'), QV_OK, std::string(258, 'd') + "\\"},
        {std::string(259, 'd'), QV_INVALID_PARAMETER, std::string(258, 'd') + "\\"},
    };
    for (const Row& row : rows) {
        char* copy = static_cast<char*>(std::malloc(row.directory.size() + 1));
        std::memcpy(copy, row.directory.c_str(), row.directory.size() + 1);
        QVThreadMsg* reply = Access::transact(*mgr, API_SVC_SET_PDC_PARAMS, 2, copy, SVC_API_SET_PDC_PARAMS_RESULT);
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(reply->status, row.status) << row.directory.size();
        CQVMsgQueue::QVFreeMsg(reply);
        reply = Access::transact(*mgr, API_SVC_GET_PDC_PARAMS, 0, nullptr, SVC_API_GET_PDC_PARAMS_RESULT);
        ASSERT_NE(reply, nullptr);
        ASSERT_NE(reply->data, nullptr);
        EXPECT_EQ(static_cast<const char*>(reply->data), row.stored);
        EXPECT_EQ(reply->parameter, 2u);
        svc::QVFreeResultMsg(reply);
    }
}

TEST_F(ServicesApi, UploadProgressReportsTheFinishedUploadOnce) {
    route(SVC_SVC_FTP_XFER_DONE, QV_FTP_XFER_COMPLETE);
    for (QVStatus expected : {QV_FTP_XFER_COMPLETE, QV_FTP_NO_XFER, QV_FTP_NO_XFER}) {
        QVThreadMsg* reply = Access::transact(*mgr, API_SVC_GET_FTP_PROGRESS, 0, nullptr, SVC_API_FTP_PROGRESS_RESULT);
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(reply->status, expected);
        CQVMsgQueue::QVFreeMsg(reply);
    }
    EXPECT_EQ(mgr->QVCancelFTPXfer(), QV_OK);  // no upload: answered at the first question

    auto* request = static_cast<QVFTPRequest*>(std::calloc(1, sizeof(QVFTPRequest)));
    request->uploadWanted = 1;
    route(OPS_SVC_START_FTP_XFER, QV_OK, 0, request);
    QVThreadMsg* started = q().apiResult->QVWaitForSpecifiedMsg(SVC_API_UPLOAD_RESULT, 5, 1500, false);
    EXPECT_EQ(started->status, QV_FTP_XFER_STARTED);
    CQVMsgQueue::QVFreeMsg(started);
    QVThreadMsg* progress = Access::transact(*mgr, API_SVC_GET_FTP_PROGRESS, 0, nullptr, SVC_API_FTP_PROGRESS_RESULT);
    EXPECT_EQ(progress->status, QV_FTP_XFER_STARTED);
    EXPECT_EQ(progress->parameter & 0xFFFFFFFFu, 10u);
    EXPECT_EQ(progress->parameter >> 32, 100u);
    CQVMsgQueue::QVFreeMsg(progress);
    route(SVC_SVC_FTP_XFER_DONE, QV_FTP_FAILED);
    QVThreadMsg* done = Access::transact(*mgr, API_SVC_GET_FTP_PROGRESS, 0, nullptr, SVC_API_FTP_PROGRESS_RESULT);
    EXPECT_EQ(done->status, QV_FTP_FAILED);
    CQVMsgQueue::QVFreeMsg(done);
}

TEST_F(ServicesApi, AStaleReplyNeverAnswersALaterCall) {
    open();
    uint8_t pixels[64];
    QVImageItem* item = fakes::newImageItem(0);
    item->itemType = QV_ITEM_EXPORTED_ENCIPHERED;
    struct Row {
        const char* name;
        QVMsgNumber reply;
        std::function<QVStatus()> call;
        QVStatus fresh;
    };
    const Row rows[] = {
        {"begin", OPS_API_BEGIN_ACQUIRE_IMAGE, [&] { return mgr->QVBeginAcquireImage(nullptr, nullptr, 0, nullptr); }, QV_OK},
        {"copy", OPS_API_COPY_IMAGE_PIXELS, [&] { return mgr->QVCopyImagePixels(pixels, item); }, 7},
        {"cancel", SVC_API_FTP_PROGRESS_RESULT, [&] { return mgr->QVCancelFTPXfer(); }, QV_OK},
    };
    for (const Row& row : rows) {
        ASSERT_EQ(q().apiResult->QVPostNewMsg(row.reply, 55, 0, nullptr), QV_OK);
        EXPECT_EQ(row.call(), row.fresh) << row.name;
    }
    std::free(item);
    mgr->QVAbortTransaction();
    ASSERT_EQ(q().apiResult->QVPostNewMsg(SEN_API_DETACH_FROM_SENSOR, QV_FUNCTION_FAILED, 0, nullptr), QV_OK);
    EXPECT_EQ(mgr->QVCloseSensor(), QV_OK);
    ASSERT_EQ(q().apiResult->QVPostNewMsg(SVC_API_OPEN_SENSOR_RESULT, QV_FUNCTION_FAILED, 0, nullptr), QV_OK);
    EXPECT_EQ(mgr->QVOpenSensorW(nullptr, QV_ACCESS_SHARED), QV_OK);
}

// The enrolment's user id reaches the operations manager whole, as a record
// of 24 wide characters, or not at all.
class ServicesEnrolBegin : public ServicesTest {
protected:
    void SetUp() override {
        factory.opsScript[API_OPS_BEGIN_ENROLL] = [this](const QVThreadMsg& request, CQVMsgQueue& services) {
            const auto* record = static_cast<const char16_t*>(request.data);
            {
                std::lock_guard lock(m);
                seen.push_back(record ? std::u16string(record, plat::wideLength(record, kQVUserIdChars)) : u"(none)");
            }
            services.QVPostNewMsg(OPS_API_BEGIN_ENROLL, QV_OK, 11056, nullptr);
        };
        ServicesTest::SetUp();
        open();
    }
    std::mutex m;
    std::vector<std::u16string> seen;
};

TEST_F(ServicesEnrolBegin, TheUserIdGoesWholeOrIsRefused) {
    struct Row {
        const char* name;
        const char* userId;
        QVStatus status;
        std::u16string sent;  // what the operations manager sees; empty: no begin
    };
    const Row rows[] = {
        {"no user", nullptr, QV_OK, u"(none)"},
        {"one byte", "a", QV_OK, u"a"},
        {"23 bytes", "abcdefghijklmnopqrstuvw", QV_OK, u"abcdefghijklmnopqrstuvw"},
        {"two-byte characters", "\xC3\xA9t\xC3\xA9", QV_OK, u"\u00E9t\u00E9"},
        {"24 bytes", "abcdefghijklmnopqrstuvwx", QV_DB_INVALID_USER_ID, u""},
        {"a cut sequence", "ab\xC3", QV_DB_INVALID_USER_ID, u""},
        {"not UTF-8", "\xFF", QV_DB_INVALID_USER_ID, u""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        {
            std::lock_guard lock(m);
            seen.clear();
        }
        uint32_t size = 0;
        EXPECT_EQ(mgr->QVBeginEnroll(nullptr, nullptr, row.userId, 3, 0, &size), row.status);
        EXPECT_EQ(size, row.status == QV_OK ? 11056u : 0u);
        if (row.status == QV_OK) mgr->QVAbortTransaction();
        syncOps();
        std::lock_guard lock(m);
        EXPECT_EQ(seen, row.sent.empty() ? std::vector<std::u16string>{} : std::vector<std::u16string>{row.sent});
    }
}

// Waits that run out, on the manual clock: nothing answers.
// The operating mode is the operations manager's template update: the
// mode reads as set only once the manager took it.
class ServicesOperatingMode : public ServicesTest {
protected:
    void SetUp() override {
        factory.opsScript[API_OPS_SET_TEMPLATE_UPDATE] = [this](const QVThreadMsg& request, CQVMsgQueue& services) {
            updates.push_back(request.status);
            services.QVPostNewMsg(OPS_API_SET_TEMPLATE_UPDATE, refuse.load() ? QV_FUNCTION_FAILED : QV_OK, 0, nullptr);
        };
        ServicesTest::SetUp();
    }
    uint32_t mode() {
        uint32_t m = 0;
        EXPECT_EQ(mgr->QVGetOperatingMode(&m), QV_OK);
        return m;
    }
    std::vector<int16_t> updates;  // written by the fake's thread, read once it answered
    std::atomic<bool> refuse{false};
};

TEST_F(ServicesOperatingMode, EachModeSetsTheTemplateUpdateAndARefusalKeepsTheMode) {
    EXPECT_EQ(mode(), QV_MODE_ADAPTIVE_TEMPLATES);
    EXPECT_EQ(mgr->QVSetOperatingMode(QV_MODE_FIXED_TEMPLATES), QV_OK);
    EXPECT_EQ(mode(), QV_MODE_FIXED_TEMPLATES);
    EXPECT_EQ(mgr->QVSetOperatingMode(QV_MODE_ADAPTIVE_TEMPLATES), QV_OK);
    EXPECT_EQ(mode(), QV_MODE_ADAPTIVE_TEMPLATES);
    refuse = true;
    EXPECT_EQ(mgr->QVSetOperatingMode(QV_MODE_FIXED_TEMPLATES), QV_FUNCTION_FAILED);
    EXPECT_EQ(mode(), QV_MODE_ADAPTIVE_TEMPLATES);
    for (uint32_t unknown : {0u, 3u, 0xFFFFFFFFu}) EXPECT_EQ(mgr->QVSetOperatingMode(unknown), QV_INVALID_PARAMETER);
    EXPECT_EQ(updates, (std::vector<int16_t>{0, 1, 0}));
    EXPECT_EQ(mgr->QVGetOperatingMode(nullptr), QV_NULL_POINTER);
}

class ServicesTimeouts : public ServicesTest {
protected:
    void SetUp() override {
        factory.opsScript.clear();
        factory.sensorScript.clear();
        ServicesTest::SetUp();
        open();
        clock = std::make_unique<plat::ScopedClock>(manual);
    }
    void TearDown() override {
        factory.context.focusBlocked = false;
        ServicesTest::TearDown();  // still on the manual clock: the close's waits run out at once
        clock.reset();
    }
    PacedClock manual;
    std::unique_ptr<plat::ScopedClock> clock;
};

TEST_F(ServicesTimeouts, EveryWaitEndsWithFunctionFailed) {
    QVImageItem* item = fakes::newImageItem(0);
    item->itemType = QV_ITEM_EXPORTED_ENCIPHERED;
    uint8_t pixels[64];
    EXPECT_EQ(mgr->QVCopyImagePixels(pixels, item), QV_FUNCTION_FAILED);
    std::free(item);
    EXPECT_EQ(mgr->QVCloseSensor(), QV_FUNCTION_FAILED);
    EXPECT_GE(manual.elapsedMs(), 5000u);

    Access::setState(*mgr, QV_TRANSACTION_ACQUIRING);
    EXPECT_EQ(mgr->QVEndAcquireImage(nullptr), QV_FUNCTION_FAILED);
    EXPECT_EQ(mgr->QVGetTransactionState(), QV_TRANSACTION_IDLE);

    EXPECT_EQ(mgr->QVBeginAcquireImage(nullptr, nullptr, 0, nullptr), QV_FUNCTION_FAILED);
    EXPECT_EQ(factory.ops->waitFor(API_OPS_BEGIN_ACQUIRE_IMAGE), true);
}

// A database request whose reply comes after the client gave up: the
// operations manager still writes what it was asked for, into the call's
// own block, never into the client's buffers. The client left the block
// to the manager: here the late answers free it.
class ServicesLateReplies : public ServicesTest {
protected:
    void SetUp() override {
        const auto late = [this](auto write, QVMsgNumber reply) {
            return [this, write, reply](const QVThreadMsg& request, CQVMsgQueue& services) {
                // The client's 1.5 s pass in about 60 ms on the paced clock.
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
                write(request);
                services.QVPostNewMsg(reply, QV_OK, request.parameter, nullptr);
                ++lateReplies;
            };
        };
        factory.opsScript[API_OPS_EXPORT_TEMPLATE] = late(
            [](const QVThreadMsg& request) {
                const auto* transfer = static_cast<const QVTemplateTransferRequest*>(request.data);
                std::memset(transfer->buffer, 0x77, transfer->bufferSize);
                *transfer->size = transfer->bufferSize;
                std::free(request.data);
            },
            OPS_API_EXPORT_TEMPLATE);
        factory.opsScript[API_OPS_GET_BLOB_DATA_SIZE] = [](const QVThreadMsg&, CQVMsgQueue& services) {
            services.QVPostNewMsg(OPS_API_GET_BLOB_DATA_SIZE, QV_OK, 64, nullptr);
        };
        factory.opsScript[API_OPS_GET_BLOB_DATA] = late(
            [](const QVThreadMsg& request) {
                const auto* record = static_cast<const QVBlobDataRecord*>(request.data);
                std::memset(record->buffer, 0x77, request.parameter);
                std::free(record->buffer);  // left by the client to the manager
            },
            OPS_API_GET_BLOB_DATA);
        ServicesTest::SetUp();
        clock = std::make_unique<plat::ScopedClock>(paced);
    }
    void TearDown() override {
        ServicesTest::TearDown();
        clock.reset();
    }
    PacedClock paced;
    std::unique_ptr<plat::ScopedClock> clock;
    std::atomic<int> lateReplies{0};
};

TEST_F(ServicesLateReplies, TheirAnswersNeverReachTheClientsBuffers) {
    uint8_t buffer[256];
    std::memset(buffer, 0xEE, sizeof buffer);
    uint32_t written = 5;
    EXPECT_EQ(mgr->QVExportTemplate("alice", 2, buffer, sizeof buffer, &written), QV_FUNCTION_FAILED);
    EXPECT_EQ(written, 0u);
    factory.ops->waitFor(API_OPS_EXPORT_TEMPLATE);
    while (lateReplies.load() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(std::count(buffer, buffer + sizeof buffer, 0xEE), long(sizeof buffer));

    // The BLOB's size comes at once, its bytes too late.
    uint32_t size = 9;
    EXPECT_EQ(mgr->QVGetBlobData("alice", buffer, sizeof buffer, &size), QV_FUNCTION_FAILED);
    EXPECT_EQ(size, 64u);
    while (lateReplies.load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(std::count(buffer, buffer + sizeof buffer, 0xEE), long(sizeof buffer));
}

// An End called before its transaction ended gives up after its wait and
// aborts the transaction, so that the next begin finds the operations
// manager idle.
TEST_F(ServicesTimeouts, AnEndThatGivesUpAbortsItsTransaction) {
    struct Row {
        int32_t state;
        std::function<QVStatus()> end;
    };
    const Row rows[] = {
        {QV_TRANSACTION_ACQUIRING, [&] { return mgr->QVEndAcquireImage(nullptr); }},
        {QV_TRANSACTION_ENROLLING, [&] { return mgr->QVEndEnroll(nullptr); }},
        {QV_TRANSACTION_IDENTIFYING, [&] { return mgr->QVEndIdentify(nullptr); }},
        {QV_TRANSACTION_VALIDATING, [&] { return mgr->QVEndValidateID(nullptr); }},
        {QV_TRANSACTION_VERIFYING, [&] { return mgr->QVEndVerify(nullptr, nullptr); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.state);
        const int aborts = opsReceived(SVC_OPS_ABORT_TRANSACTION);
        Access::setState(*mgr, row.state);
        EXPECT_EQ(row.end(), QV_FUNCTION_FAILED);
        EXPECT_EQ(mgr->QVGetTransactionState(), QV_TRANSACTION_IDLE);
        syncOps();
        EXPECT_EQ(opsReceived(SVC_OPS_ABORT_TRANSACTION), aborts + 1);
    }
}

TEST_F(ServicesTimeouts, AccessDeniedIsTriedOnceMoreAfterFiveSeconds) {
    // A fresh manager whose opens are refused.
    fakes::Factory refusing;
    refusing.context.openStatus = QV_SENSOR_ACCESS_DENIED;
    CQVServicesMgr other(&refusing);
    ASSERT_EQ(other.QVCreate(), QV_OK);
    const uint64_t before = manual.elapsedMs();
    EXPECT_EQ(other.QVOpenSensorW(u"held elsewhere", QV_ACCESS_EXCLUSIVE), QV_SENSOR_ACCESS_DENIED);
    EXPECT_GE(manual.elapsedMs() - before, 5000u);
    EXPECT_EQ(refusing.context.openCalls.load(), 4);  // two requests, each USB then serial
    EXPECT_EQ(other.QVClose(), QV_OK);
}

// A sensor held by another client on one transport is in use, whatever the
// other transport finds: the client hears 12, after the one retry.
TEST_F(ServicesTimeouts, ASensorHeldOnOneTransportIsInUseWhenTheOtherFindsNone) {
    fakes::Factory refusing;
    refusing.context.openStatus = QV_SENSOR_ACCESS_DENIED;
    refusing.context.serialFindsNone = true;
    CQVServicesMgr other(&refusing);
    ASSERT_EQ(other.QVCreate(), QV_OK);
    const char16_t* const names[] = {u"held elsewhere", nullptr};
    for (const char16_t* name : names) {
        SCOPED_TRACE(name ? "named" : "unnamed");
        const uint64_t before = manual.elapsedMs();
        EXPECT_EQ(other.QVOpenSensorW(name, QV_ACCESS_SHARED), QV_SENSOR_ACCESS_DENIED);
        EXPECT_GE(manual.elapsedMs() - before, 5000u);
    }
    EXPECT_EQ(other.QVClose(), QV_OK);
}

// The sensor focus as the services thread meets it, the other threads
// answering as usual, on the paced clock.
class ServicesFocus : public ServicesTest {
protected:
    void SetUp() override {
        ServicesTest::SetUp();
        open();
        clock = std::make_unique<plat::ScopedClock>(manual);
    }
    void TearDown() override {
        factory.context.focusBlocked = false;
        factory.context.heldExclusivelyElsewhere = false;
        ServicesTest::TearDown();
        clock.reset();
    }
    PacedClock manual;
    std::unique_ptr<plat::ScopedClock> clock;
};

// A focus that never comes holds the services thread only while the client
// waits for its begin: once the begin has failed, requests are routed again.
TEST_F(ServicesFocus, AFocusThatNeverComesStopsRoutingOnlyWhileTheBeginWaits) {
    factory.context.focusBlocked = true;
    uint64_t before = manual.elapsedMs();
    EXPECT_EQ(mgr->QVBeginAcquireImage(nullptr, nullptr, 0, nullptr), QV_FUNCTION_FAILED);
    EXPECT_LE(manual.elapsedMs() - before, 2000u);
    EXPECT_EQ(factory.context.focusCalls.load(), 1);
    before = manual.elapsedMs();
    EXPECT_EQ(mgr->QVGetTransactionState(), QV_TRANSACTION_IDLE);
    EXPECT_EQ(mgr->QVCloseSensor(), QV_OK);
    EXPECT_LE(manual.elapsedMs() - before, 2000u) << "the close was routed at once";
    factory.context.focusBlocked = false;
}

// A sensor another client opened exclusively is in use: a begin hears so at
// once, and the services thread goes on routing.
TEST_F(ServicesFocus, ABeginOnASensorHeldExclusivelyElsewhereIsInUseAtOnce) {
    factory.context.heldExclusivelyElsewhere = true;
    const uint64_t before = manual.elapsedMs();
    EXPECT_EQ(mgr->QVBeginAcquireImage(nullptr, nullptr, 0, nullptr), QV_SENSOR_ACCESS_DENIED);
    EXPECT_LT(manual.elapsedMs() - before, 500u);
    EXPECT_EQ(factory.context.focusCalls.load(), 0);
    EXPECT_EQ(mgr->QVGetTransactionState(), QV_TRANSACTION_IDLE);
    factory.context.heldExclusivelyElsewhere = false;
    EXPECT_EQ(mgr->QVBeginAcquireImage(nullptr, nullptr, 0, nullptr), QV_OK);
}

// Answers that come after the client's wait ran out, on the paced clock: a
// held answer waits (in real time, bounded) until the test lets it go.
class ServicesLateAnswers : public ServicesTest {
protected:
    void SetUp() override {
        factory.opsScript[API_OPS_BEGIN_ACQUIRE_IMAGE] = held(fakes::replyWith(OPS_API_BEGIN_ACQUIRE_IMAGE, QV_OK));
        factory.opsScript[API_OPS_COPY_IMAGE_PIXELS] = held(copyPixels);
        ServicesTest::SetUp();
        open();
        clock = std::make_unique<plat::ScopedClock>(paced);
    }
    void TearDown() override {
        hold = false;
        factory.context.focusBlocked = false;
        paced.onClientSleep = nullptr;
        ServicesTest::TearDown();
        clock.reset();
    }

    fakes::Answer held(fakes::Answer answer) {
        return [this, answer](const QVThreadMsg& request, CQVMsgQueue& services) {
            waitUntil([&] { return !hold.load(); });
            answer(request, services);
            ++answered;
        };
    }
    // Deciphers as the operations manager does; here the pixels are inverted.
    static void copyPixels(const QVThreadMsg& request, CQVMsgQueue& services) {
        auto* record = static_cast<QVCopyPixelsRecord*>(std::malloc(sizeof(QVCopyPixelsRecord)));
        std::memcpy(record, request.data, sizeof *record);
        const auto* item = reinterpret_cast<const QVImageItem*>(record->exportedItem);
        for (std::size_t i = 0; i < QVImagePixelCount(item); ++i) record->pixels[i] = static_cast<uint8_t>(~item->pixels[i]);
        services.QVPostNewMsg(OPS_API_COPY_IMAGE_PIXELS, QV_OK, 0, record);
    }
    static void waitUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Lets the held answers go and returns once they have been routed.
    void release(int answers) {
        hold = false;
        waitUntil([&] { return answered.load() >= answers; });
        sync();
        syncOps();
    }
    QVStatus begin() { return mgr->QVBeginAcquireImage(nullptr, nullptr, 0, nullptr); }
    // A begin after the late answers runs as usual, and the sensor closes.
    void expectAFreshBeginAndClose() {
        EXPECT_EQ(begin(), QV_OK);
        EXPECT_EQ(mgr->QVGetTransactionState(), QV_TRANSACTION_ACQUIRING);
        mgr->QVAbortTransaction();
        EXPECT_EQ(mgr->QVCloseSensor(), QV_OK);
    }

    std::atomic<bool> hold{false};
    std::atomic<int> answered{0};
    PacedClock paced;
    std::unique_ptr<plat::ScopedClock> clock;
};

TEST_F(ServicesLateAnswers, ABeginThatTimedOutWaitingForTheFocusNeverRuns) {
    factory.context.focusBlocked = true;
    factory.context.focusHeedsGiveUp = false;  // the services thread still waits when the second begin comes
    EXPECT_EQ(begin(), QV_FUNCTION_FAILED);
    // While that begin still waits for the focus, another is refused at once.
    const uint64_t before = paced.elapsedMs();
    EXPECT_EQ(begin(), QV_FUNCTION_FAILED);
    EXPECT_EQ(paced.elapsedMs(), before);

    factory.context.focusBlocked = false;  // the focus comes after the time-out
    release(0);
    EXPECT_EQ(opsReceived(API_OPS_BEGIN_ACQUIRE_IMAGE), 0);
    EXPECT_EQ(mgr->QVGetTransactionState(), QV_TRANSACTION_IDLE);
    expectAFreshBeginAndClose();
}

TEST_F(ServicesLateAnswers, ABeginWhoseFocusCameJustBeforeTheTimeOutIsAborted) {
    factory.context.focusBlocked = true;
    hold = true;  // and the operations manager acknowledges only after the time-out
    paced.onClientSleep = [&](uint64_t elapsed) {
        // The focus comes two polls before the limit, and the begin goes on.
        if (elapsed + 2 * svc::kReplyPollMs >= svc::kReplyLimitMs && factory.context.focusBlocked.exchange(false)) {
            EXPECT_TRUE(factory.ops->waitFor(API_OPS_BEGIN_ACQUIRE_IMAGE));
        }
    };
    EXPECT_EQ(begin(), QV_FUNCTION_FAILED);
    paced.onClientSleep = nullptr;
    EXPECT_EQ(mgr->QVGetTransactionState(), QV_TRANSACTION_IDLE);

    release(1);
    EXPECT_EQ(mgr->QVGetTransactionState(), QV_TRANSACTION_IDLE);
    EXPECT_EQ(opsReceived(SVC_OPS_ABORT_TRANSACTION), 1);
    expectAFreshBeginAndClose();
}

TEST_F(ServicesLateAnswers, APixelCopyThatTimedOutNeverTouchesItsCaller) {
    QVImageItem* item = fakes::newImageItem(0, 8, 8, 0x42);
    item->itemType = QV_ITEM_EXPORTED_ENCIPHERED;
    std::vector<uint8_t> abandoned(64, 0x11);
    hold = true;
    EXPECT_EQ(mgr->QVCopyImagePixels(abandoned.data(), item), QV_FUNCTION_FAILED);
    std::free(item);  // the caller gave up and let its item go
    release(1);
    EXPECT_EQ(abandoned, std::vector<uint8_t>(64, 0x11));

    // The next copy gets its own answer, made from the copy of its item.
    QVImageItem* next = fakes::newImageItem(0, 8, 8, 0x0F);
    next->itemType = QV_ITEM_EXPORTED_ENCIPHERED;
    std::vector<uint8_t> pixels(64);
    EXPECT_EQ(mgr->QVCopyImagePixels(pixels.data(), next), QV_OK);
    EXPECT_EQ(pixels, std::vector<uint8_t>(64, 0xF0));
    std::free(next);
}

}  // namespace
}  // namespace svctest
