// The time limits of the modes, counted in empty polls of the virtual clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "access.h"
#include "harness.h"

namespace opstest {
namespace {

using Access = CQVOpsManagerAccess;

struct TimeoutRow {
    const char* name;
    uint16_t mode;
    uint16_t transaction;  // the saved mode of a wait
    QVMsgNumber end;
    uint32_t limitMs;
};

class ModeTimeouts : public ::testing::TestWithParam<TimeoutRow> {};

TEST_P(ModeTimeouts, EndWithTimeoutOnlyWhenIdlenessExceedsTheLimit) {
    const TimeoutRow row = GetParam();
    OpsHarness h;
    if (row.mode == QV_OPS_MODE_SPOOF_CHECK_WAIT)
        Access::wait(h.mgr(), row.mode, row.transaction);
    else
        Access::begin(h.mgr(), row.mode);
    Access::setVerifyDatabaseLoaded(h.mgr(), true);

    const uint64_t start = h.clock.elapsedMs();
    h.idle(row.limitMs);  // idleness equal to the limit is not above it
    EXPECT_TRUE(h.services().empty());
    EXPECT_TRUE(h.sensor().empty());
    EXPECT_EQ(Access::mode(h.mgr()), row.mode);
    EXPECT_EQ(h.parts.verifyDatabase->closes, 0);

    h.idle(kQVOpsPollMs);
    EXPECT_EQ(h.clock.elapsedMs() - start, row.limitMs + kQVOpsPollMs);
    const auto posted = h.services();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].number, row.end);
    EXPECT_EQ(posted[0].status, QV_TIMEOUT);
    EXPECT_EQ(posted[0].parameter, 0u);
    EXPECT_EQ(posted[0].data, nullptr);
    EXPECT_EQ(Access::mode(h.mgr()), QV_OPS_MODE_IDLE);
    const auto sensor = h.sensor();
    ASSERT_EQ(sensor.size(), 1u);
    EXPECT_EQ(sensor[0].number, OPS_SEN_END_TRANSACTION);

    // Only a verification closes its verify database.
    const bool verify = row.transaction == QV_OPS_MODE_VERIFY;
    EXPECT_EQ(h.parts.verifyDatabase->closes, verify ? 1 : 0);
    EXPECT_EQ(Access::verifyDatabaseLoaded(h.mgr()), !verify);

    h.idle(2 * row.limitMs);  // idle now: nothing more
    EXPECT_TRUE(h.services().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, ModeTimeouts,
    ::testing::Values(
        TimeoutRow{"Enroll", QV_OPS_MODE_ENROLL, QV_OPS_MODE_ENROLL, OPS_API_END_ENROLL, 60000},
        TimeoutRow{"Verify", QV_OPS_MODE_VERIFY, QV_OPS_MODE_VERIFY, OPS_API_END_VERIFY, 10000},
        TimeoutRow{"Identify", QV_OPS_MODE_IDENTIFY, QV_OPS_MODE_IDENTIFY, OPS_API_END_IDENTIFY, 10000},
        TimeoutRow{"Validate", QV_OPS_MODE_VALIDATE_ID, QV_OPS_MODE_VALIDATE_ID, OPS_API_END_VALIDATE_ID, 10000},
        TimeoutRow{"SpoofWaitVerify", QV_OPS_MODE_SPOOF_CHECK_WAIT, QV_OPS_MODE_VERIFY, OPS_API_END_VERIFY, 10000},
        TimeoutRow{"SpoofWaitIdentify", QV_OPS_MODE_SPOOF_CHECK_WAIT, QV_OPS_MODE_IDENTIFY, OPS_API_END_IDENTIFY,
                   10000},
        TimeoutRow{"SpoofWaitValidate", QV_OPS_MODE_SPOOF_CHECK_WAIT, QV_OPS_MODE_VALIDATE_ID,
                   OPS_API_END_VALIDATE_ID, 10000},
        TimeoutRow{"SpoofWaitAcquire", QV_OPS_MODE_SPOOF_CHECK_WAIT, QV_OPS_MODE_ACQUIRE_IMAGE,
                   OPS_API_END_ACQUIRE_IMAGE, 30000}),
    [](const ::testing::TestParamInfo<TimeoutRow>& info) { return info.param.name; });

// A finger put on and lifted, again and again, on a sensor that sends no
// frame does not hold a transaction off its limit.
TEST(ModeTimeouts, FingerOnAndOffWithoutFramesDoNotPutTheLimitOff) {
    const TimeoutRow rows[] = {
        {"Enroll", QV_OPS_MODE_ENROLL, QV_OPS_MODE_ENROLL, OPS_API_END_ENROLL, 60000},
        {"Verify", QV_OPS_MODE_VERIFY, QV_OPS_MODE_VERIFY, OPS_API_END_VERIFY, 10000},
        {"Identify", QV_OPS_MODE_IDENTIFY, QV_OPS_MODE_IDENTIFY, OPS_API_END_IDENTIFY, 10000},
        {"Validate", QV_OPS_MODE_VALIDATE_ID, QV_OPS_MODE_VALIDATE_ID, OPS_API_END_VALIDATE_ID, 10000},
    };
    for (const TimeoutRow& row : rows) {
        SCOPED_TRACE(row.name);
        OpsHarness h;
        Access::begin(h.mgr(), row.mode);
        const uint64_t start = h.clock.elapsedMs();
        std::vector<Posted> posted;
        for (bool on = false; posted.empty() && h.clock.elapsedMs() - start < 2 * row.limitMs; on = !on) {
            h.idle(500);
            posted = h.services();
            h.post(on ? SVC_OPS_FINGER_OFF : SVC_OPS_FINGER_ON);
            h.pump();
        }
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].number, row.end);
        EXPECT_EQ(posted[0].status, QV_TIMEOUT);
        EXPECT_EQ(Access::mode(h.mgr()), QV_OPS_MODE_IDLE);
        // Ended within the half second of polls that went past the limit.
        EXPECT_LE(h.clock.elapsedMs() - start, row.limitMs + 500);
        EXPECT_GT(h.clock.elapsedMs() - start, row.limitMs);
    }
}

TEST(ModeTimeouts, IdleAndAcquireWaitWithoutLimit) {
    for (const uint16_t mode : {QV_OPS_MODE_IDLE, QV_OPS_MODE_ACQUIRE_IMAGE}) {
        SCOPED_TRACE(mode);
        OpsHarness h;
        Access::begin(h.mgr(), mode);
        h.idle(2 * kQVOpsEnrollInactivityLimitMs);  // longer than any limit
        EXPECT_TRUE(h.services().empty());
        EXPECT_TRUE(h.sensor().empty());
        EXPECT_EQ(Access::mode(h.mgr()), mode);
    }
}

TEST(ModeTimeouts, FramesKeepATransactionAliveIndefinitely) {
    OpsHarness h;
    h.post(SEN_OPS_NEW_CHIP_TYPE, 0, 0xAD020100);  // a matcher, so that frames are looked at
    h.pump();
    Access::begin(h.mgr(), QV_OPS_MODE_VERIFY);
    for (uint32_t frame = 1; frame <= 5; ++frame) {
        h.idle(kQVOpsMatchInactivityLimitMs);
        h.fakeSensor.script.push_back({SensorStep::Kind::Item, frame});
        ASSERT_TRUE(h.fakeSensor.play());
        h.pump();  // too unsteady to analyse: the transaction drops the frame (and frees it)
    }
    EXPECT_TRUE(h.services().empty());
    EXPECT_EQ(Access::mode(h.mgr()), QV_OPS_MODE_VERIFY);
}

// Between enrol views the queue's idleness does not count; the wait has its
// own limit from the view request, on the clock's tick count.
TEST(ModeTimeouts, FingerWaitCountsFromTheViewRequest) {
    OpsHarness h;
    Access::wait(h.mgr(), QV_OPS_MODE_WAIT_FOR_FINGER_ON_MSG, QV_OPS_MODE_ENROLL);
    Access::stampViewRequest(h.mgr(), h.clock.tickCount());

    // Records that are not a finger on are dropped, image items freed, and
    // none of them moves the limit.
    h.idle(30000);
    h.post(SVC_OPS_IMAGE_ITEM, 3, 0, newImageItem(1));
    h.post(SVC_OPS_FINGER_OFF);
    // Data of a request that its waiting caller owns stays untouched.
    static uint8_t callersTemplate[64];
    h.post(API_OPS_VERIFY_MATCH_TEMPLATE, 0, 0, callersTemplate);
    h.pump(3);
    h.idle(30000);
    EXPECT_TRUE(h.services().empty());
    EXPECT_EQ(Access::mode(h.mgr()), QV_OPS_MODE_WAIT_FOR_FINGER_ON_MSG);

    h.idle(kQVOpsPollMs);
    const auto posted = h.services();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].number, OPS_API_END_ENROLL);
    EXPECT_EQ(posted[0].status, QV_TIMEOUT);
    EXPECT_EQ(posted[0].data, nullptr);
    EXPECT_EQ(Access::mode(h.mgr()), QV_OPS_MODE_IDLE);
    ASSERT_EQ(h.sensor().size(), 1u);
}

// The next view's idleness starts when the finger comes back, however long
// the wait for it took.
TEST(ModeTimeouts, TheNextViewsLimitCountsFromTheFingerOn) {
    OpsHarness h;
    Access::wait(h.mgr(), QV_OPS_MODE_WAIT_FOR_FINGER_ON_MSG, QV_OPS_MODE_ENROLL);
    Access::stampViewRequest(h.mgr(), h.clock.tickCount());
    h.idle(59000);
    h.post(SVC_OPS_FINGER_ON);
    h.pump();
    ASSERT_EQ(Access::mode(h.mgr()), QV_OPS_MODE_ENROLL);
    h.idle(kQVOpsEnrollInactivityLimitMs);
    EXPECT_TRUE(h.services().empty());
    h.idle(kQVOpsPollMs);
    const auto posted = h.services();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].number, OPS_API_END_ENROLL);
    EXPECT_EQ(posted[0].status, QV_TIMEOUT);
}

TEST(ModeTimeouts, FingerOnResumesTheEnrolmentAndItsOwnLimit) {
    OpsHarness h;
    Access::wait(h.mgr(), QV_OPS_MODE_WAIT_FOR_FINGER_ON_MSG, QV_OPS_MODE_ENROLL);
    // The view was asked for long ago, across the tick count's wrap.
    h.clock.advance(0x100000000ull - 5000);
    Access::stampViewRequest(h.mgr(), h.clock.tickCount());
    h.clock.advance(59000);
    h.fakeSensor.script.push_back({SensorStep::Kind::FingerOn});
    ASSERT_TRUE(h.fakeSensor.play());
    h.pump();
    EXPECT_EQ(Access::mode(h.mgr()), QV_OPS_MODE_ENROLL);
    EXPECT_TRUE(h.services().empty());

    h.idle(kQVOpsEnrollInactivityLimitMs + kQVOpsPollMs);
    const auto posted = h.services();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].number, OPS_API_END_ENROLL);
}

}  // namespace
}  // namespace opstest
