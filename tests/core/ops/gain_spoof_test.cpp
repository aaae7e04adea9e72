// Gain-control requests, the punt budget and the wait for a spoof answer,
// on the harness's queues and virtual clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "access.h"
#include "harness.h"

namespace opstest {
namespace {

using Access = CQVOpsManagerAccess;
using ItemPtr = std::unique_ptr<QVImageItem, decltype(&std::free)>;

ItemPtr Frame(uint32_t number, uint16_t punts, int16_t stability = 24) {
    ItemPtr item(newImageItem(number, 96, 96, 250, stability), &std::free);
    item->agcPuntCount = punts;
    return item;
}

TEST(AgcRequests, BeginAndPuntArePostedUniqueWithoutArguments) {
    OpsHarness h;
    h.mgr().QVBeginAGCTransaction();
    h.mgr().QVBeginAGCTransaction();
    h.mgr().QVRequestAGCPunt(*Frame(1, 0));
    h.mgr().QVRequestAGCPunt(*Frame(2, 0));
    const auto sensor = h.sensor();
    ASSERT_EQ(sensor.size(), 2u);
    EXPECT_EQ(sensor[0].number, OPS_SEN_BEGIN_AGC_TRANSACTION);
    EXPECT_EQ(sensor[1].number, OPS_SEN_AGC_PUNT);
    for (const Posted& p : sensor) {
        EXPECT_EQ(p.status, 0);
        EXPECT_EQ(p.parameter, 0u);
        EXPECT_EQ(p.data, nullptr);
    }
}

TEST(AgcPuntWait, FramesFromBeforeThePuntAreSkipped) {
    struct Row {
        const char* name;
        uint16_t savedAt;
        std::vector<uint16_t> counts;
        std::vector<int32_t> waits;
    } rows[] = {
        {"equal counts wait, a higher one is used", 5, {5, 5, 6, 6}, {1, 1, 0, 0}},
        {"a count that started again lowers the saved one", 5, {2, 2, 3}, {1, 1, 0}},
        {"a count lower still lowers it again", 5, {4, 1, 2, 4}, {1, 1, 0, 0}},
        {"the count may be at its top", 65534, {65534, 65535}, {1, 0}},
    };
    for (const Row& r : rows) {
        OpsHarness h;
        h.mgr().QVRequestAGCPunt(*Frame(1, r.savedAt));
        std::vector<int32_t> waits;
        for (uint16_t count : r.counts) waits.push_back(h.mgr().QVWaitForAGCPunt(*Frame(2, count)));
        EXPECT_EQ(waits, r.waits) << r.name;
    }
}

// A transaction's use of the budget: rated frames until it gives up. The
// board shows the punt in its items one frame after it was asked for.
struct BudgetRow {
    int16_t controller;  // status of SEN_OPS_GAIN_CONTROL_TYPE
    int rated;           // frames rated before the transaction gives up
    int puntAfter;       // rated frames before the punt
};

class PuntBudget : public ::testing::TestWithParam<BudgetRow> {};

TEST_P(PuntBudget, OnePuntThenTheLimitPlusTwoMoreFrames) {
    const BudgetRow r = GetParam();
    OpsHarness h;
    h.post(SEN_OPS_GAIN_CONTROL_TYPE, r.controller);
    ASSERT_TRUE(h.pump());

    int16_t evaluations = 0;
    int rated = 0;
    int skipped = 0;
    int puntAt = -1;
    auto step = CQVOpsManager::QVPuntStep::Continue;
    for (uint32_t frame = 1; frame < 40 && step != CQVOpsManager::QVPuntStep::GiveUp; ++frame) {
        const ItemPtr item = Frame(frame, h.fakeSensor.puntCount);
        h.sensor();  // the board serves what was asked
        if (!h.mgr().QVMatcherMayRun(*item, 0)) {
            ++skipped;
            continue;
        }
        ++rated;
        step = h.mgr().QVCountMatcherEvaluation(evaluations, *item, true);
        if (step == CQVOpsManager::QVPuntStep::Punted) puntAt = rated;
    }
    EXPECT_EQ(step, CQVOpsManager::QVPuntStep::GiveUp);
    EXPECT_EQ(puntAt, r.puntAfter);
    EXPECT_EQ(rated, r.rated);
    EXPECT_EQ(skipped, 1);  // the frame taken while the punt was on its way
    EXPECT_EQ(h.fakeSensor.puntCount, 1);
}

INSTANTIATE_TEST_SUITE_P(Table, PuntBudget,
                         ::testing::Values(BudgetRow{2, 4, 1},  // the histogram controller
                                           BudgetRow{1, 6, 2}, BudgetRow{0, 6, 2}),
                         [](const auto& info) { return "Controller" + std::to_string(info.param.controller); });

TEST(PuntBudgetQuality, NoPuntWhileTheQualityReachesTheEarlyOut) {
    OpsHarness h;
    int16_t evaluations = 0;
    const ItemPtr item = Frame(1, 0);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(h.mgr().QVCountMatcherEvaluation(evaluations, *item, false), CQVOpsManager::QVPuntStep::Continue);
    EXPECT_EQ(h.mgr().QVCountMatcherEvaluation(evaluations, *item, true), CQVOpsManager::QVPuntStep::Punted);
    EXPECT_EQ(evaluations, -2);
    const auto sensor = h.sensor();
    ASSERT_EQ(sensor.size(), 1u);
    EXPECT_EQ(sensor[0].number, OPS_SEN_AGC_PUNT);
}

class SpoofWait : public ::testing::Test {
public:
    // Begins a transaction of `mode` with the spoof check on and sends the
    // spoof request for frame 77.
    void Check(uint16_t mode) {
        h.post(API_OPS_SET_SPOOF_LEVEL, 3);
        ASSERT_TRUE(h.pump());
        h.services();
        Access::begin(h.mgr(), mode);
        h.mgr().QVSpoofCheck(77);
    }
    void Answer(uintptr_t verdict, int16_t status = 0) {
        h.post(SEN_OPS_SPOOF_DETECT_RESULT, status, verdict);
        ASSERT_TRUE(h.pump());
    }
    void Item(uint32_t frame) {
        h.post(SVC_OPS_IMAGE_ITEM, 0, 0, newImageItem(frame));
        ASSERT_TRUE(h.pump());
    }
    OpsHarness h;
};

TEST_F(SpoofWait, TheRequestCarriesLevelAndFrameAndEveryOneIsSent) {
    Check(QV_OPS_MODE_ACQUIRE_IMAGE);
    EXPECT_EQ(Access::mode(h.mgr()), QV_OPS_MODE_SPOOF_CHECK_WAIT);
    h.mgr().QVSpoofCheck(78);
    const auto sensor = h.sensor();
    ASSERT_EQ(sensor.size(), 2u);
    EXPECT_EQ(sensor[0].number, OPS_SEN_SPOOF_DETECT);
    EXPECT_EQ(sensor[0].status, 3);
    EXPECT_EQ(sensor[0].parameter, 77u);
    EXPECT_EQ(sensor[1].parameter, 78u);
}

TEST_F(SpoofWait, TheAnswerGoesToTheTransactionThatAsked) {
    for (uint16_t mode :
         {QV_OPS_MODE_VERIFY, QV_OPS_MODE_IDENTIFY, QV_OPS_MODE_VALIDATE_ID, QV_OPS_MODE_ACQUIRE_IMAGE}) {
        Check(mode);
        Answer(0);
        EXPECT_NE(Access::mode(h.mgr()), QV_OPS_MODE_SPOOF_CHECK_WAIT) << mode;
        Access::setMode(h.mgr(), QV_OPS_MODE_IDLE);
    }
}

TEST_F(SpoofWait, AnAnswerForNoMatchOrAcquireIsDropped) {
    Check(QV_OPS_MODE_ENROLL);
    Answer(0);
    EXPECT_EQ(Access::mode(h.mgr()), QV_OPS_MODE_SPOOF_CHECK_WAIT);
    EXPECT_TRUE(h.services().empty());
}

struct SpoofTimeoutRow {
    uint16_t mode;
    QVMsgNumber end;
};

class SpoofTimeout : public SpoofWait, public ::testing::WithParamInterface<SpoofTimeoutRow> {};

TEST_P(SpoofTimeout, OtherRecordsAreDroppedUntilTheLimitHasPassed) {
    const SpoofTimeoutRow r = GetParam();
    Access::setVerifyDatabaseLoaded(h.mgr(), true);
    Check(r.mode);
    h.sensor();
    h.clock.advance(kQVOpsSpoofAnswerLimitMs);
    Item(1);  // at the limit: still waiting
    h.post(SVC_OPS_FINGER_OFF);
    ASSERT_TRUE(h.pump());
    EXPECT_EQ(Access::mode(h.mgr()), QV_OPS_MODE_SPOOF_CHECK_WAIT);
    EXPECT_TRUE(h.services().empty());

    h.clock.advance(1);
    Item(2);
    const auto services = h.services();
    ASSERT_EQ(services.size(), 1u);
    EXPECT_EQ(services[0].number, r.end);
    EXPECT_EQ(services[0].status, QV_TIMEOUT);
    EXPECT_EQ(services[0].data, nullptr);
    EXPECT_EQ(Access::mode(h.mgr()), QV_OPS_MODE_IDLE);
    const auto sensor = h.sensor();
    ASSERT_EQ(sensor.size(), 1u);
    EXPECT_EQ(sensor[0].number, OPS_SEN_END_TRANSACTION);
    // A verification gives its templates back, so the next one can load them.
    const bool verify = r.mode == QV_OPS_MODE_VERIFY;
    EXPECT_EQ(Access::verifyDatabaseLoaded(h.mgr()), !verify);
    EXPECT_EQ(h.parts.verifyDatabase->closes, verify ? 1 : 0);

    // The answer that comes after all finds the manager idle and changes nothing.
    Answer(0);
    EXPECT_EQ(Access::mode(h.mgr()), QV_OPS_MODE_IDLE);
    EXPECT_TRUE(h.services().empty());
    EXPECT_TRUE(h.sensor().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, SpoofTimeout,
                         ::testing::Values(SpoofTimeoutRow{QV_OPS_MODE_VERIFY, OPS_API_END_VERIFY},
                                           SpoofTimeoutRow{QV_OPS_MODE_IDENTIFY, OPS_API_END_IDENTIFY},
                                           SpoofTimeoutRow{QV_OPS_MODE_VALIDATE_ID, OPS_API_END_VALIDATE_ID},
                                           SpoofTimeoutRow{QV_OPS_MODE_ACQUIRE_IMAGE, OPS_API_END_ACQUIRE_IMAGE}));

// An answer carries no request identity: the one that comes late for a
// transaction that gave up must not pass for the next transaction's.
TEST_F(SpoofWait, ALateAnswerDoesNotSatisfyTheNextCheck) {
    struct Row {
        const char* name;
        void (*end)(SpoofWait&);
    } rows[] = {
        {"after the answer time-out",
         [](SpoofWait& t) {
             t.h.clock.advance(kQVOpsSpoofAnswerLimitMs + 1);
             t.Item(1);
         }},
        {"after the inactivity limit", [](SpoofWait& t) { t.h.idle(kQVOpsAcquireInactivityLimitMs + kQVOpsPollMs); }},
        {"after an abort",
         [](SpoofWait& t) {
             t.h.post(SVC_OPS_ABORT_TRANSACTION);
             ASSERT_TRUE(t.h.pump());
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Check(QV_OPS_MODE_ACQUIRE_IMAGE);
        row.end(*this);
        ASSERT_EQ(Access::mode(h.mgr()), QV_OPS_MODE_IDLE);
        h.services();

        Check(QV_OPS_MODE_ACQUIRE_IMAGE);
        Answer(0);  // the first transaction's "no spoof"
        EXPECT_EQ(Access::mode(h.mgr()), QV_OPS_MODE_SPOOF_CHECK_WAIT);
        Answer(1);  // this transaction's own
        EXPECT_NE(Access::mode(h.mgr()), QV_OPS_MODE_SPOOF_CHECK_WAIT);
        Access::setMode(h.mgr(), QV_OPS_MODE_IDLE);
    }
}

TEST_F(SpoofWait, AnAnswerOfAnEarlierSensorDoesNotHoldBackTheNext) {
    Check(QV_OPS_MODE_ACQUIRE_IMAGE);
    h.post(SVC_OPS_ABORT_TRANSACTION);
    ASSERT_TRUE(h.pump());
    // The sensor starts again and never answers the request it had.
    h.post(SEN_OPS_NEW_CHIP_TYPE, 0, 0xAD010A01);
    ASSERT_TRUE(h.pump());
    Check(QV_OPS_MODE_ACQUIRE_IMAGE);
    Answer(0);
    EXPECT_NE(Access::mode(h.mgr()), QV_OPS_MODE_SPOOF_CHECK_WAIT);
}

TEST_F(SpoofWait, AnUnaskedAnswerReachesNoTransaction) {
    Access::begin(h.mgr(), QV_OPS_MODE_ACQUIRE_IMAGE);
    Answer(1);
    EXPECT_EQ(Access::mode(h.mgr()), QV_OPS_MODE_ACQUIRE_IMAGE);
    h.mgr().QVSpoofCheck(5);
    Answer(0);
    EXPECT_NE(Access::mode(h.mgr()), QV_OPS_MODE_SPOOF_CHECK_WAIT);
}

}  // namespace
}  // namespace opstest
