#include <algorithm>
#include <atomic>
#include <cstring>

#include "fixture.h"

namespace svctest {
namespace {

using ServicesEvents = ServicesTest;

TEST_F(ServicesEvents, NewImagesReachClientAndOperationsByStateAndStability) {
    open();
    struct Row {
        int32_t state;
        bool pending;
        int16_t stability;
        bool toOps;
        bool toClient;
    };
    const Row rows[] = {
        {QV_TRANSACTION_ACQUIRING, false, 15, false, true},
        {QV_TRANSACTION_ACQUIRING, false, 16, true, true},
        {QV_TRANSACTION_VERIFYING, false, 40, true, true},
        {QV_TRANSACTION_ACQUIRING, true, 16, false, false},
        {QV_TRANSACTION_IDLE, false, 16, false, false},
        {QV_TRANSACTION_BEGIN_POSTED, false, 16, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "state " << row.state << " pending " << row.pending << " stability "
                                        << row.stability);
        Access::setState(*mgr, row.state);
        Access::setResultPending(*mgr, row.pending);
        const int opsBefore = opsReceived(SVC_OPS_IMAGE_ITEM);
        route(SEN_SVC_NEW_IMAGE, 0, 0, fakes::newImageItem(row.stability));
        syncOps();
        EXPECT_EQ(opsReceived(SVC_OPS_IMAGE_ITEM) - opsBefore, row.toOps ? 1 : 0);
        QVAPIMsg* event = mgr->QVGetNextMessage();
        EXPECT_EQ(event != nullptr, row.toClient);
        if (event) {
            EXPECT_EQ(event->type, QV_API_MSG_IMAGE_ITEM);
        }
        mgr->QVReleaseMessage(event);
        // Every image, posted or not, is kept as the sensor's latest.
        std::lock_guard lock(factory.context.m);
        EXPECT_EQ(factory.context.latestImage.size(), sizeof(QVImageItem));
    }
}

// The sensor finishes a frame after it has triggered the next one, so the
// last frame of a lifted finger can be posted once a new begin has gone on.
// That frame belongs to no transaction: it must not be matched, nor shown.
TEST_F(ServicesEvents, FramesThatArrivedBeforeTheBeginReachNeitherOperationsNorTheClient) {
    open();
    const uint64_t beforeBegin = plat::orderStamp();
    route(API_OPS_BEGIN_IDENTIFY);
    syncOps();
    const uint64_t afterBegin = plat::orderStamp();
    Access::setState(*mgr, QV_TRANSACTION_IDENTIFYING);
    clearClientQueues();
    struct Row {
        uint64_t arrived;
        bool delivered;
    };
    const Row rows[] = {{0, false}, {beforeBegin, false}, {afterBegin, true}, {plat::orderStamp(), true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "arrived " << (row.arrived >= afterBegin ? "after" : "before") << " the begin");
        const int opsBefore = opsReceived(SVC_OPS_IMAGE_ITEM);
        route(SEN_SVC_NEW_IMAGE, 0, static_cast<uintptr_t>(row.arrived), fakes::newImageItem(40));
        syncOps();
        EXPECT_EQ(opsReceived(SVC_OPS_IMAGE_ITEM) - opsBefore, row.delivered ? 1 : 0);
        QVAPIMsg* event = mgr->QVGetNextMessage();
        EXPECT_EQ(event != nullptr, row.delivered);
        mgr->QVReleaseMessage(event);
    }
}

TEST_F(ServicesEvents, TheClientGetsTheNewestImageWithModulatedLowBits) {
    open();
    Access::setState(*mgr, QV_TRANSACTION_ACQUIRING);
    route(SEN_SVC_NEW_IMAGE, 0, 0, fakes::newImageItem(15, 8, 8, 0x10));
    route(SEN_SVC_NEW_IMAGE, 0, 0, fakes::newImageItem(15, 8, 8, 0xA0));
    EXPECT_EQ(numbersIn(*q().apiCallback), std::vector<QVMsgNumber>{SEN_SVC_NEW_IMAGE});

    QVAPIMsg* event = mgr->QVGetNextMessage();
    ASSERT_NE(event, nullptr);
    const auto* item = static_cast<const QVImageItem*>(event->data);
    int changed = 0;
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(item->pixels[i] & 0xFC, 0xA0) << i;
        changed += item->pixels[i] != 0xA0;
    }
    EXPECT_GT(changed, 0);
    mgr->QVReleaseMessage(event);
    EXPECT_EQ(mgr->QVGetNextMessage(), nullptr);

    // The shared copy keeps the pixels as the sensor gave them.
    std::lock_guard lock(factory.context.m);
    const auto* latest = reinterpret_cast<const QVImageItem*>(factory.context.latestImage.data());
    for (int i = 0; i < 64; ++i) EXPECT_EQ(latest->pixels[i], 0xA0);
}

TEST_F(ServicesEvents, FingerNoticesAlwaysReachOperationsAndTheClientOnlyInATransaction) {
    open();
    route(SEN_SVC_FINGER_ON);
    syncOps();
    EXPECT_EQ(opsReceived(SVC_OPS_FINGER_ON), 1);
    EXPECT_EQ(mgr->QVGetNextMessage(), nullptr);

    Access::setState(*mgr, QV_TRANSACTION_ENROLLING);
    route(SEN_SVC_FINGER_OFF);
    route(OPS_SVC_DATABASE_CHANGED);
    syncOps();
    EXPECT_EQ(opsReceived(SVC_OPS_FINGER_OFF), 1);
    const uint16_t expected[] = {QV_API_MSG_FINGER_OFF, QV_API_MSG_DATABASE_CHANGED};
    for (uint16_t type : expected) {
        QVAPIMsg* event = mgr->QVGetNextMessage();
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->type, type);
        mgr->QVReleaseMessage(event);
    }
    EXPECT_TRUE(numbersIn(*q().fingerState).empty());
}

TEST_F(ServicesEvents, ClientEventTypesFollowTheirRecords) {
    struct Row {
        QVMsgNumber number;
        int16_t status;
        uint16_t type;
    };
    const Row rows[] = {
        {SVC_API_ACQUIRE_IMAGE_DONE, 0, QV_API_MSG_ACQUIRE_IMAGE_DONE},
        {SVC_API_ENROLL_DONE, 0, QV_API_MSG_ENROLL_DONE},
        {SVC_API_VALIDATE_ID_DONE, 0, QV_API_MSG_VALIDATE_ID_DONE},
        {SVC_API_IDENTIFY_DONE, 0, QV_API_MSG_IDENTIFY_DONE},
        {SVC_API_VERIFY_DONE, 0, QV_API_MSG_VERIFY_DONE},
        {SVC_API_TIMEOUT, 0, QV_API_MSG_TIMEOUT},
        {OPS_API_PLACE_FINGER, 4, QV_API_MSG_PLACE_FINGER},
        {OPS_API_NEXT_VIEW, 10, QV_API_MSG_CORE_NOT_FOUND},
        {OPS_API_NEXT_VIEW, 11, QV_API_MSG_LIFT_AND_REPLACE},
        {SVC_FST_DATABASE_CHANGED, 0, QV_API_MSG_DATABASE_CHANGED},
    };
    for (const Row& row : rows) {
        ASSERT_EQ(q().apiCallback->QVPostNewMsg(row.number, row.status, 0, nullptr), QV_OK);
        QVAPIMsg* event = mgr->QVGetNextMessage();
        ASSERT_NE(event, nullptr) << row.number;
        EXPECT_EQ(event->type, row.type) << row.number;
        EXPECT_EQ(event->data, nullptr);
        mgr->QVReleaseMessage(event);
    }
    // A record without an event is skipped by polling.
    ASSERT_EQ(q().apiCallback->QVPostNewMsg(API_OPS_OPEN_DATABASE, 0, 0, nullptr), QV_OK);
    EXPECT_EQ(mgr->QVGetNextMessage(), nullptr);
}

TEST_F(ServicesEvents, ConfirmRecordTravelsInTheParameterAndGoesBackToOperations) {
    alignas(8) static uint8_t confirm[80];
    ASSERT_EQ(q().apiCallback->QVPostNewMsg(OPS_API_PDC_CONFIRM, 0, reinterpret_cast<uintptr_t>(confirm), nullptr), QV_OK);
    QVAPIMsg* event = mgr->QVGetNextMessage();
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->type, QV_API_MSG_PDC_CONFIRM);
    EXPECT_EQ(event->data, confirm);
    mgr->QVReleaseMessage(event);
    ASSERT_TRUE(factory.ops->waitFor(API_OPS_PDC_CONFIRM_RESULTS_READY));
    for (const auto& r : factory.ops->received())
        if (r.number == API_OPS_PDC_CONFIRM_RESULTS_READY) {
            EXPECT_EQ(r.parameter, reinterpret_cast<uintptr_t>(confirm));
        }
}

TEST_F(ServicesEvents, FocusLostAbortsFlushesAndTellsTheClient) {
    open();
    Access::setState(*mgr, QV_TRANSACTION_ACQUIRING);
    route(SEN_SVC_NEW_IMAGE, 0, 0, fakes::newImageItem(15));
    ASSERT_EQ(q().apiResult->QVPostNewMsg(OPS_API_END_VERIFY, QV_NO_MATCH, 0, fakes::newMatchEndRecord(OPS_API_END_VERIFY)),
              QV_OK);
    route(SEN_SVC_FOCUS_LOST);
    syncOps();
    EXPECT_EQ(opsReceived(SVC_OPS_ABORT_TRANSACTION), 1);
    EXPECT_EQ(mgr->QVGetTransactionState(), QV_TRANSACTION_IDLE);
    EXPECT_TRUE(numbersIn(*q().apiResult).empty());
    EXPECT_EQ(numbersIn(*q().apiCallback), std::vector<QVMsgNumber>{SEN_SVC_FOCUS_LOST});
    QVAPIMsg* event = mgr->QVGetNextMessage();
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->type, QV_API_MSG_FOCUS_LOST);
    mgr->QVReleaseMessage(event);

    // Outside a transaction it changes nothing.
    route(SEN_SVC_FOCUS_LOST);
    route(SEN_SVC_FAKE_FINGER_DETECTED);
    EXPECT_EQ(mgr->QVGetNextMessage(), nullptr);
}

TEST_F(ServicesEvents, ChipChangeReattachesOrClosesTheSensorWithATimeOut) {
    open();
    route(SEN_SVC_INVALID_CHIP_TYPE, 0, 0x21);
    EXPECT_TRUE(factory.sensor->waitFor(SVC_SEN_REATTACH_SENSOR));
    EXPECT_TRUE(Access::hasSensorContext(*mgr));

    factory.context.chipChangeStatus = QV_FUNCTION_FAILED;
    Access::setState(*mgr, QV_TRANSACTION_IDENTIFYING);
    route(SEN_SVC_INVALID_CHIP_TYPE, 0, 0x22);
    syncOps();
    EXPECT_FALSE(Access::hasSensorContext(*mgr));
    EXPECT_EQ(mgr->QVGetTransactionState(), QV_TRANSACTION_CLOSED);
    EXPECT_EQ(opsReceived(SVC_OPS_ABORT_TRANSACTION), 1);
    QVAPIMsg* event = mgr->QVGetNextMessage();
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->type, QV_API_MSG_TIMEOUT);
    mgr->QVReleaseMessage(event);
}

struct CallbackProbe {
    CQVServicesMgr* mgr = nullptr;
    std::atomic<int> events{0};
    std::atomic<int> destroyResult{1};
    std::atomic<uint32_t> thread{0};
};

void probeCallback(void* context, QVAPIMsg* event) {
    auto* probe = static_cast<CallbackProbe*>(context);
    probe->thread = QVGetCurrentThreadId();
    if (probe->events.load() == 0) probe->destroyResult = CQVServicesMgrAccess::destroyCallbackThread(*probe->mgr);
    probe->mgr->QVReleaseMessage(event);
    ++probe->events;
}

bool waitUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST_F(ServicesEvents, CallbackRunsOnItsOwnThreadAndCannotEndIt) {
    open();
    CallbackProbe probe;
    probe.mgr = mgr.get();
    ASSERT_EQ(mgr->QVBeginAcquireImage(probeCallback, &probe, 0, nullptr), QV_OK);
    ASSERT_TRUE(waitUntil([&] { return mgr->QVGetTransactionState() == QV_TRANSACTION_ACQUIRING; }));
    route(SEN_SVC_FINGER_ON);
    ASSERT_TRUE(waitUntil([&] { return probe.events.load() == 1; }));
    EXPECT_EQ(probe.destroyResult.load(), QV_FUNCTION_FAILED);
    EXPECT_NE(probe.thread.load(), QVGetCurrentThreadId());
    // The thread kept running and delivers the next event.
    route(SEN_SVC_FINGER_OFF);
    EXPECT_TRUE(waitUntil([&] { return probe.events.load() == 2; }));

    // A begin without callback stops the thread; events then wait for polling.
    mgr->QVAbortTransaction();
    ASSERT_EQ(mgr->QVBeginAcquireImage(nullptr, nullptr, 0, nullptr), QV_OK);
    ASSERT_TRUE(waitUntil([&] { return mgr->QVGetTransactionState() == QV_TRANSACTION_ACQUIRING; }));
    route(SEN_SVC_FINGER_ON);
    QVAPIMsg* event = mgr->QVGetNextMessage();
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->type, QV_API_MSG_FINGER_ON);
    mgr->QVReleaseMessage(event);
    EXPECT_EQ(probe.events.load(), 2);
}

struct CloseProbe {
    CQVServicesMgr* mgr = nullptr;
    std::atomic<int> closeResult{1};
    std::atomic<int> events{0};
};

void closeFromCallback(void* context, QVAPIMsg* event) {
    auto* probe = static_cast<CloseProbe*>(context);
    if (probe->events.load() == 0) probe->closeResult = probe->mgr->QVClose();
    probe->mgr->QVReleaseMessage(event);
    ++probe->events;
}

// A close from the callback is refused at once and changes nothing; the
// client's own close then ends everything.
TEST_F(ServicesEvents, CloseFromTheCallbackIsRefusedAtOnce) {
    open();
    CloseProbe probe;
    probe.mgr = mgr.get();
    ASSERT_EQ(mgr->QVBeginAcquireImage(closeFromCallback, &probe, 0, nullptr), QV_OK);
    ASSERT_TRUE(waitUntil([&] { return mgr->QVGetTransactionState() == QV_TRANSACTION_ACQUIRING; }));
    route(SEN_SVC_FINGER_ON);
    ASSERT_TRUE(waitUntil([&] { return probe.events.load() == 1; }));
    EXPECT_EQ(probe.closeResult.load(), QV_FUNCTION_FAILED);
    route(SEN_SVC_FINGER_OFF);
    EXPECT_TRUE(waitUntil([&] { return probe.events.load() == 2; }));
    EXPECT_EQ(mgr->QVGetTransactionState(), QV_TRANSACTION_ACQUIRING);
    EXPECT_EQ(mgr->QVClose(), QV_OK);
}

TEST_F(ServicesEvents, AcquisitionEndsWithDoneEventAndResult) {
    open();
    ASSERT_EQ(mgr->QVBeginAcquireImage(nullptr, nullptr, 0, nullptr), QV_OK);
    ASSERT_TRUE(waitUntil([&] { return mgr->QVGetTransactionState() == QV_TRANSACTION_ACQUIRING; }));
    auto* reply = static_cast<QVAcquireImageReply*>(std::calloc(1, sizeof(QVAcquireImageReply)));
    reply->exportedItem = static_cast<uint8_t*>(std::malloc(kQVImageItemExportBytes));
    std::memset(reply->exportedItem, 0x5A, kQVImageItemExportBytes);
    reply->exportedLength = kQVImageItemExportBytes;
    route(OPS_API_END_ACQUIRE_IMAGE, QV_OK, 0, reply);
    QVAPIMsg* event = mgr->QVGetNextMessage();
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->type, QV_API_MSG_ACQUIRE_IMAGE_DONE);
    mgr->QVReleaseMessage(event);
    std::vector<uint8_t> buffer(mgr->QVGetImageItemSize());
    EXPECT_EQ(mgr->QVEndAcquireImage(buffer.data()), QV_OK);
    EXPECT_EQ(buffer.front(), 0x5A);
    EXPECT_EQ(buffer.back(), 0x5A);
    EXPECT_EQ(mgr->QVGetTransactionState(), QV_TRANSACTION_IDLE);
    EXPECT_FALSE(Access::resultPending(*mgr));
}

}  // namespace
}  // namespace svctest

namespace svctest {
namespace {

TEST_F(ServicesEvents, SettingsChangedByAnotherProcessAreSentToBothManagersAgain) {
    open();
    ASSERT_TRUE(factory.ops->waitFor(SVC_OPS_SET_PDC_PARAMS));
    const int before = opsReceived(SVC_OPS_SET_PDC_PARAMS);
    {
        std::lock_guard lock(factory.context.m);
        factory.context.pdc.level = 3;
    }
    EXPECT_TRUE(waitUntil([&] { return opsReceived(SVC_OPS_SET_PDC_PARAMS) == before + 1; }));
    syncOps();
    EXPECT_EQ(opsReceived(SVC_OPS_SET_PDC_PARAMS), before + 1);  // once per change
    // The fake sensor manager takes its records on its own thread.
    auto sensorSettings = [&] {
        int n = 0;
        for (const auto& r : factory.sensor->received()) n += r.number == SVC_SEN_SET_PDC_PARAMS;
        return n;
    };
    EXPECT_TRUE(waitUntil([&] { return sensorSettings() >= 2; }));
    syncOps();
    EXPECT_EQ(sensorSettings(), 2);
}

// A callback thread's end notice reaches the services thread after the thread
// has gone, when the client may already run the next one: the notice must
// leave that one alone, or the next change of callback never asks it to end
// and waits for it for ever.
TEST_F(ServicesEvents, ALateEndNoticeOfACallbackThreadLeavesTheNextOneRunning) {
    open();
    CallbackProbe probe;
    probe.mgr = mgr.get();
    probe.events = 1;  // the probe leaves its thread alone
    ASSERT_EQ(mgr->QVBeginAcquireImage(probeCallback, &probe, 0, nullptr), QV_OK);
    ASSERT_TRUE(waitUntil([&] { return mgr->QVGetTransactionState() == QV_TRANSACTION_ACQUIRING; }));
    route(SVC_SVC_CALLBACK_THREAD_ENDED);
    std::atomic<int32_t>& state = Access::callbackThreadState(*mgr);
    EXPECT_EQ(state.load(), QV_THREAD_RUNNING);
    if (state.load() != QV_THREAD_RUNNING) state = QV_THREAD_RUNNING;  // else ending it would wait for ever

    // A begin without callback ends the thread.
    mgr->QVAbortTransaction();
    ASSERT_EQ(mgr->QVBeginAcquireImage(nullptr, nullptr, 0, nullptr), QV_OK);
    EXPECT_EQ(state.load(), QV_THREAD_ENDED);
}

TEST_F(ServicesEvents, CloseEndsARunningCallbackThread) {
    open();
    CallbackProbe probe;
    probe.mgr = mgr.get();
    ASSERT_EQ(mgr->QVBeginAcquireImage(probeCallback, &probe, 0, nullptr), QV_OK);
    ASSERT_TRUE(waitUntil([&] { return mgr->QVGetTransactionState() == QV_TRANSACTION_ACQUIRING; }));
    EXPECT_EQ(mgr->QVClose(), QV_OK);
    EXPECT_EQ(mgr->QVGetTransactionState(), QV_TRANSACTION_CLOSED);
    const auto log = factory.log.entries();
    EXPECT_NE(std::find(log.begin(), log.end(), "ops:end"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "sensor:end"), log.end());
}


// A program in callback mode calls the manager from its callbacks while its
// own thread aborts, begins anew and closes; both take the client lock
// around each call, as the sensor library does.
struct TurnProbe {
    CQVServicesMgr* mgr = nullptr;
    std::atomic<int> events{0};
    std::atomic<bool> blockNext{false};  // the next callback waits for `held`, then for the lock
    std::atomic<bool> waiting{false};
    std::atomic<bool> held{false};
    std::atomic<int> calls{0};
};

void takeTurns(void* context, QVAPIMsg* event) {
    auto* probe = static_cast<TurnProbe*>(context);
    if (probe->blockNext.exchange(false)) {
        probe->waiting = true;
        while (!probe->held.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    {
        std::lock_guard turn(probe->mgr->QVClientLock());
        uint32_t state = 0;
        probe->mgr->QVGetFingerState(&state);
        probe->mgr->QVGetImageItemSize();
        probe->mgr->QVReleaseMessage(event);
    }
    ++probe->calls;
    ++probe->events;
}

void otherCallback(void* context, QVAPIMsg* event) { static_cast<TurnProbe*>(context)->mgr->QVReleaseMessage(event); }

TEST_F(ServicesEvents, ClientAndCallbackThreadsTakeTurnsAndNoWaitForTheCallbackHoldsTheLock) {
    open();
    TurnProbe probe;
    probe.mgr = mgr.get();
    CQVClientLock& lock = mgr->QVClientLock();
    const auto begin = [&](QVAPICallback callback) {
        std::lock_guard turn(lock);
        return mgr->QVBeginAcquireImage(callback, &probe, 0, nullptr);
    };
    ASSERT_EQ(begin(takeTurns), QV_OK);
    ASSERT_TRUE(waitUntil([&] { return mgr->QVGetTransactionState() == QV_TRANSACTION_ACQUIRING; }));

    // Both threads at once: finger notices keep the callback calling while
    // this thread calls in its turns and aborts out of turn.
    for (int i = 0; i < 100; ++i) {
        route(i % 2 ? SEN_SVC_FINGER_OFF : SEN_SVC_FINGER_ON);
        std::lock_guard turn(lock);
        uint32_t state = 0;
        EXPECT_EQ(mgr->QVGetFingerState(&state), QV_OK);
    }
    ASSERT_TRUE(waitUntil([&] { return probe.events.load() >= 100; }));
    mgr->QVAbortTransaction();
    ASSERT_EQ(begin(takeTurns), QV_OK);

    // A begin with another callback ends the callback thread while its
    // callback waits for the lock that begin holds.
    probe.blockNext = true;
    route(SEN_SVC_FINGER_ON);
    ASSERT_TRUE(waitUntil([&] { return probe.waiting.load(); }));
    mgr->QVAbortTransaction();
    {
        std::lock_guard turn(lock);
        probe.held = true;
        const int before = probe.calls.load();
        EXPECT_EQ(mgr->QVBeginAcquireImage(otherCallback, &probe, 0, nullptr), QV_OK);
        EXPECT_EQ(probe.calls.load(), before + 1) << "the waiting callback had its turn";
    }
    mgr->QVAbortTransaction();
    ASSERT_EQ(begin(takeTurns), QV_OK);

    // And the close, in its turn, while a callback waits for it.
    probe.held = false;
    probe.waiting = false;
    probe.blockNext = true;
    route(SEN_SVC_FINGER_OFF);
    ASSERT_TRUE(waitUntil([&] { return probe.waiting.load(); }));
    std::lock_guard turn(lock);
    probe.held = true;
    EXPECT_EQ(mgr->QVClose(), QV_OK);
    EXPECT_EQ(mgr->QVGetTransactionState(), QV_TRANSACTION_CLOSED);
}

}  // namespace
}  // namespace svctest
