// The thread loop: start, stop and exit, routing, the database-change notice.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "access.h"
#include "core/servicesmgr.h"
#include "fakes.h"
#include "harness.h"

namespace opstest {
namespace {

using Access = CQVOpsManagerAccess;
using Threading = CQVOpsManager::Threading;

// Waits, in bounded real time, for the manager's thread to post `number`.
bool awaitService(OpsHarness& h, QVMsgNumber number, std::vector<Posted>& seen) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
        for (const Posted& p : h.services()) seen.push_back(p);
        for (const Posted& p : seen)
            if (p.number == number) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

bool awaitState(const CQVOpsManager& mgr, int32_t state) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
        if (mgr.QVThreadState() == state) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST(OpsThread, StopThenExitEndsTheThreadAndDropsWhatComesBetween) {
    OpsHarness h(Threading::OwnThread);
    EXPECT_EQ(h.mgr().QVThreadState(), QV_THREAD_RUNNING);

    std::vector<Posted> seen;
    h.post(SVC_OPS_STOP_MANAGER);
    ASSERT_TRUE(awaitService(h, OPS_SVC_MGR_STOPPING, seen));
    EXPECT_EQ(h.mgr().QVThreadState(), QV_THREAD_FINISH);

    // While stopping, requests get no reply; data the manager owns is freed
    // (the leak checker sees it otherwise).
    h.post(API_OPS_BEGIN_ENROLL, 0, 0, std::malloc(64));
    h.post(API_OPS_SET_SPOOF_LEVEL, 2);
    h.post(API_OPS_GET_USER_COUNT);
    h.post(SVC_OPS_STOP_MANAGER);
    h.post(SVC_OPS_EXIT_MANAGER);
    ASSERT_TRUE(awaitService(h, OPS_SVC_MGR_STOPPED, seen));
    ASSERT_TRUE(awaitState(h.mgr(), QV_THREAD_ENDED));

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].number, OPS_SVC_MGR_STOPPING);
    EXPECT_EQ(seen[1].number, OPS_SVC_MGR_STOPPED);
    EXPECT_EQ(Access::spoofLevel(h.mgr()), 0);
    EXPECT_TRUE(h.sensor().empty());
}

TEST(OpsThread, DestructorEndsARunningThread) {
    OpsHarness h(Threading::OwnThread);
    h.post(API_OPS_SET_SPOOF_LEVEL, 1);
    std::vector<Posted> seen;
    ASSERT_TRUE(awaitService(h, OPS_API_SET_SPOOF_LEVEL, seen));
    h.destroy();  // returns only once the thread has ended
}

TEST(OpsThread, ServicesManagerCreatesAndClosesTheRealManager) {
    // The real operations manager beside a scripted sensor manager, made
    // through the services manager's factory and stopped by its close.
    struct Factory final : QVManagerFactory {
        std::unique_ptr<IQVManager> QVCreateOpsManager(const QVManagerQueues& queues) override {
            auto manager = ::QVCreateOpsManager(queues);
            made = dynamic_cast<CQVOpsManager*>(manager.get());
            return manager;
        }
        std::unique_ptr<IQVManager> QVCreateSensorManager(const QVManagerQueues& queues) override {
            return std::make_unique<fakes::FakeManager>(fakes::FakeManager::Kind::Sensor, queues, &log,
                                                        std::chrono::milliseconds(0),
                                                        fakes::Factory::defaultSensorScript());
        }
        std::unique_ptr<IQVSensorContext> QVCreateSensorContext() override {
            return std::make_unique<fakes::FakeSensorContext>(context);
        }
        std::unique_ptr<IQVUpload> QVCreateUpload(CQVMsgQueue*) override { return std::make_unique<fakes::FakeUpload>(); }
        CQVOpsManager* made = nullptr;
        fakes::EventLog log;
        fakes::FakeSensorContext::Script context;
    } factory;
    {
        CQVServicesMgr mgr(&factory);
        ASSERT_EQ(mgr.QVCreate(), QV_OK);
        ASSERT_NE(factory.made, nullptr);
        EXPECT_EQ(factory.made->QVThreadState(), QV_THREAD_RUNNING);
        EXPECT_EQ(mgr.QVClose(), QV_OK);
    }
    // The close got both stages through: the sensor fake was asked to exit
    // only after the operations manager's stopping notice.
    const auto log = factory.log.entries();
    EXPECT_NE(std::find(log.begin(), log.end(), "sensor:2052"), log.end());
}

TEST(OpsRouting, EveryRangeGoesWhereItBelongs) {
    enum class To { Services, Sensor, Dropped };
    struct Row {
        QVMsgNumber number;
        To to;
    };
    const Row rows[] = {
        {0, To::Dropped},        {1, To::Services},     {SEN_SVC_NEW_IMAGE, To::Services},
        {32, To::Services},      {33, To::Dropped},     {2048, To::Dropped},
        {2049, To::Sensor},      {API_SEN_READ_RAW, To::Sensor}, {2073, To::Sensor},
        {2074, To::Dropped},     {4096, To::Dropped},   {4145, To::Dropped},
        {SVC_API_TIMEOUT, To::Dropped}, {QV_ETRACE_LINE, To::Dropped}, {OPS_API_END_VERIFY, To::Dropped},
        {SVC_FST_FINGER_ON, To::Dropped}, {65535, To::Dropped},
    };
    OpsHarness h;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.number);
        // Stray records keep their data with them: a forwarded one arrives
        // unchanged; a dropped one is freed without its data.
        static int payload = 0;
        h.post(row.number, -7, 0x1234, &payload);
        ASSERT_TRUE(h.pump());
        const auto services = h.services();
        const auto sensor = h.sensor();
        const std::vector<Posted>& got = row.to == To::Services ? services : sensor;
        const std::vector<Posted>& other = row.to == To::Services ? sensor : services;
        EXPECT_TRUE(other.empty());
        if (row.to == To::Dropped) {
            EXPECT_TRUE(got.empty());
            continue;
        }
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].number, row.number);
        EXPECT_EQ(got[0].status, -7);
        EXPECT_EQ(got[0].parameter, 0x1234u);
        EXPECT_EQ(got[0].data, &payload);
    }
    EXPECT_EQ(Access::mode(h.mgr()), QV_OPS_MODE_IDLE);
}

TEST(OpsRouting, OnlyOperationsRecordsResetTheInactivityCounter) {
    struct Row {
        QVMsgNumber number;
        bool resets;
    };
    for (const Row row : {Row{SVC_SEN_ATTACH_SENSOR, false}, Row{SEN_SVC_FINGER_ON, false}, Row{5000, false},
                          Row{API_OPS_BEGIN_ACQUIRE_IMAGE, true}, Row{SEN_OPS_GAIN_CONTROL_TYPE, true},
                          Row{SVC_OPS_IMAGE_ITEM, true}, Row{SVC_OPS_FINGER_ON, false},
                          Row{SVC_OPS_FINGER_OFF, false}}) {
        SCOPED_TRACE(row.number);
        OpsHarness h;
        Access::begin(h.mgr(), QV_OPS_MODE_VERIFY);
        h.idle(kQVOpsMatchInactivityLimitMs);
        h.post(row.number);
        h.pump();
        EXPECT_EQ(Access::inactivityMs(h.mgr()), row.resets ? 0u : kQVOpsMatchInactivityLimitMs);
        h.services();
        h.sensor();
        h.idle(kQVOpsPollMs);
        const auto replies = h.services();
        EXPECT_EQ(replies.size(), row.resets ? 0u : 1u);
    }
}

TEST(OpsThread, DatabaseChangedByAnotherProcessIsAnnouncedOnce) {
    OpsHarness h;
    h.parts.mainDatabase->pendingChanges = 1;
    h.idle(100);  // not open: nobody asks
    EXPECT_TRUE(h.services().empty());

    Access::setMainDatabaseOpen(h.mgr(), true);
    h.idle(100);
    auto posted = h.services();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].number, OPS_SVC_DATABASE_CHANGED);
    EXPECT_EQ(posted[0].status, QV_OK);
    EXPECT_EQ(posted[0].data, nullptr);
    h.idle(100);
    EXPECT_TRUE(h.services().empty());
}

// The key object outlives the objects that were given it.
TEST(OpsThread, PartsThatHoldTheKeyObjectGoBeforeIt) {
    OpsHarness h;
    const uint32_t keyId = h.parts.pdc->keyIdAtStart;
    EXPECT_NE(keyId, 0u);
    h.destroy();
    EXPECT_EQ(h.parts.pdcKeyIdAtEnd, keyId);
}

TEST(OpsThread, ManagersInOneProcessKeepTheirOwnState) {
    OpsHarness a;
    OpsHarness b;
    Access::begin(a.mgr(), QV_OPS_MODE_VERIFY);
    Access::begin(b.mgr(), QV_OPS_MODE_IDENTIFY);
    a.post(API_OPS_SET_SPOOF_LEVEL, 2);
    a.pump();
    b.idle(kQVOpsMatchInactivityLimitMs + kQVOpsPollMs);
    a.idle(kQVOpsMatchInactivityLimitMs - kQVOpsPollMs);

    EXPECT_EQ(Access::spoofLevel(a.mgr()), 2);
    EXPECT_EQ(Access::spoofLevel(b.mgr()), 0);
    EXPECT_EQ(Access::mode(a.mgr()), QV_OPS_MODE_VERIFY);
    EXPECT_EQ(Access::mode(b.mgr()), QV_OPS_MODE_IDLE);
    EXPECT_EQ(a.services().size(), 1u);  // the spoof-level reply only
    const auto bReplies = b.services();
    ASSERT_EQ(bReplies.size(), 1u);
    EXPECT_EQ(bReplies[0].number, OPS_API_END_IDENTIFY);
}

}  // namespace
}  // namespace opstest
