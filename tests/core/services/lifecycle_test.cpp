#include <algorithm>
#include <string>

#include "fixture.h"
#include "plat/msgbox.h"
#include "plat/named_event.h"
#include "services/tuning.h"

namespace svctest {
namespace {

std::ptrdiff_t indexOf(const std::vector<std::string>& log, const std::string& entry) {
    auto it = std::find(log.begin(), log.end(), entry);
    return it == log.end() ? -1 : it - log.begin();
}

TEST(ServicesShutdown, StagesWaitForLateAcknowledgements) {
    fakes::Factory factory;
    factory.sensorAckDelay = std::chrono::milliseconds(40);
    factory.opsAckDelay = std::chrono::milliseconds(80);
    {
        CQVServicesMgr mgr(&factory);
        ASSERT_EQ(mgr.QVCreate(), QV_OK);
        ASSERT_EQ(mgr.QVOpenSensorW(nullptr, QV_ACCESS_SHARED), QV_OK);
        EXPECT_EQ(mgr.QVClose(), QV_OK);
    }
    const auto log = factory.log.entries();
    const auto at = [&](const std::string& e) {
        const auto i = indexOf(log, e);
        EXPECT_GE(i, 0) << e;
        return i;
    };
    // Nobody is asked to exit before both have acknowledged the stop.
    const auto lastStopping = std::max(at("sensor:13"), at("ops:23"));
    EXPECT_GT(at("sensor:2052"), lastStopping);
    EXPECT_GT(at("ops:4139"), lastStopping);
    EXPECT_LT(at("sensor:2051"), at("sensor:13"));
    EXPECT_LT(at("ops:4138"), at("ops:23"));
    EXPECT_LT(at("sensor:14"), at("sensor:end"));
    EXPECT_LT(at("ops:24"), at("ops:end"));
    // The close detached the sensor before stopping the managers.
    EXPECT_EQ(factory.context.deleted.load(), 1);
}

TEST(ServicesShutdown, FailedCreateThenCloseStopsWhatWasStarted) {
    struct Row {
        bool failOps;
        bool failSensor;
    };
    for (const Row row : {Row{false, true}, Row{true, false}, Row{true, true}}) {
        SCOPED_TRACE(testing::Message() << "ops fails " << row.failOps << ", sensor fails " << row.failSensor);
        fakes::Factory factory;
        factory.failOps = row.failOps;
        factory.failSensor = row.failSensor;
        {
            CQVServicesMgr mgr(&factory);
            EXPECT_EQ(mgr.QVCreate(), QV_INITALIZE_FAILED);
            EXPECT_EQ(mgr.QVOpenSensorW(nullptr, 1), QV_NOT_INITALIZED);
            EXPECT_EQ(mgr.QVClose(), QV_OK);
        }
        const auto log = factory.log.entries();
        const std::vector<std::string> made = row.failOps ? std::vector<std::string>{} : std::vector<std::string>{"ops"};
        for (const char* who : {"ops", "sensor"}) {
            const bool wasMade = std::string(who) == "ops" ? !row.failOps : !row.failSensor;
            const std::string name(who);
            const bool exitAsked = indexOf(log, name + (name == "ops" ? ":4139" : ":2052")) >= 0;
            EXPECT_EQ(exitAsked, wasMade) << who;
            EXPECT_EQ(indexOf(log, name + ":end") >= 0, wasMade) << who;
        }
    }
}

TEST(ServicesShutdown, AThreadThatDoesNotEndCostsTheCloseItsLimitAndALaterCloseFinishes) {
    PacedClock clock;
    plat::ScopedClock scoped(clock);
    fakes::Factory factory;
    factory.holdOpsExit = true;
    CQVServicesMgr mgr(&factory);
    ASSERT_EQ(mgr.QVCreate(), QV_OK);
    ASSERT_EQ(mgr.QVOpenSensorW(nullptr, QV_ACCESS_SHARED), QV_OK);

    const uint64_t before = clock.elapsedMs();
    EXPECT_EQ(mgr.QVClose(), QV_TIMEOUT);
    const uint64_t took = clock.elapsedMs() - before;
    EXPECT_GE(took, svc::kShutdownLimitMs);
    // The sensor's detach comes first: its reply is quick, but on a loaded
    // machine the paced clock runs on while the fake answers.
    EXPECT_LE(took, svc::kShutdownLimitMs + svc::kReplyLimitMs + 10 * svc::kShutdownPollMs);
    // The manager serves nobody now, and the stuck thread still has its objects.
    EXPECT_FALSE(factory.ops->threadEnded());
    EXPECT_EQ(mgr.QVOpenSensorW(nullptr, QV_ACCESS_SHARED), QV_NOT_INITALIZED);
    EXPECT_EQ(mgr.QVCreate(), QV_INITALIZE_FAILED);

    factory.holdOpsExit = false;
    EXPECT_EQ(mgr.QVClose(), QV_OK);
    const auto log = factory.log.entries();
    EXPECT_GE(indexOf(log, "ops:end"), 0);
    EXPECT_GE(indexOf(log, "sensor:end"), 0);
    EXPECT_EQ(mgr.QVClose(), QV_OK);
}

TEST(ServicesShutdown, WithoutFactoryCreateFailsAndCloseIsSafe) {
    CQVServicesMgr mgr;
    EXPECT_EQ(mgr.QVCreate(), QV_INITALIZE_FAILED);
    EXPECT_EQ(mgr.QVClose(), QV_OK);
}

TEST(ServicesCreate, ARunningServerEventRefusesTheStart) {
    bool existed = true;
    auto server = plat::NamedEvent::createOrOpen(kQVServerRunningEvent, existed);
    ASSERT_NE(server, nullptr);
    std::string caption, text;
    plat::setMessageBoxHandler([&](const plat::MessageBox& box) {
        caption = box.caption;
        text = box.text;
        return plat::MessageAnswer::Ok;
    });
    fakes::Factory factory;
    CQVServicesMgr mgr(&factory);
    EXPECT_EQ(mgr.QVCreate(), QV_FUNCTION_FAILED);
    plat::setMessageBoxHandler({});
    EXPECT_EQ(caption, "Norvik - ERROR");
    EXPECT_EQ(text, "QLServer is runnning!!\nCan't run with QLServer.\nExiting...");
    EXPECT_EQ(factory.ops, nullptr);
    EXPECT_EQ(mgr.QVClose(), QV_OK);

    // The probe itself leaves no event behind.
    server.reset();
    EXPECT_FALSE(plat::namedEventExists(kQVServerRunningEvent));
    CQVServicesMgr next(&factory);
    EXPECT_EQ(next.QVCreate(), QV_OK);
    EXPECT_FALSE(plat::namedEventExists(kQVServerRunningEvent));
    EXPECT_EQ(next.QVClose(), QV_OK);
}

}  // namespace
}  // namespace svctest
