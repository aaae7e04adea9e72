// The sensor thread's cycle on the emulated Plessor board, in virtual time:
// the road from attach to a touch and its lift, a stalled board, an unplug,
// a board that comes back as another chip, the calibration schedule and the
// health test, and the stop hand-shake of the thread.
#include <thread>

#include "managed_sensor.h"

namespace {

using managertest::ManagedSensor;
using managertest::Posted;

constexpr uint32_t kPlessorChipType = 0xAC010A01;

TEST_F(ManagedSensor, AttachVerifiesTheChipThenATouchGivesFingerOnItemsAndFingerOff) {
    Attach();
    ASSERT_TRUE(CyclesUntil(SEN_OPS_NEW_CHIP_TYPE, 50));
    EXPECT_EQ(posted.back().parameter, kPlessorChipType);
    // The reset threshold calibrates at once; idle then, nothing to report.
    RunFor(1000);
    EXPECT_EQ(calibrations, 1);
    EXPECT_EQ(Notices(), std::vector<QVMsgNumber>{SEN_OPS_NEW_CHIP_TYPE});

    script->At(500, emu::ScriptAction::PlaceFinger).At(2500, emu::ScriptAction::LiftFinger);
    clock.Run(script.get());
    const uint32_t t0 = now();
    RunFor(5000);
    EXPECT_EQ(Notices(), (std::vector<QVMsgNumber>{SEN_OPS_NEW_CHIP_TYPE, SEN_SVC_FINGER_ON, SEN_SVC_FINGER_OFF}));

    uint32_t on = 0, off = 0, images = 0, lastFrame = 0;
    int16_t lastStability = 0;
    for (const Posted& p : posted) {
        if (p.number == SEN_SVC_FINGER_ON) on = p.tick - t0;
        if (p.number == SEN_SVC_FINGER_OFF) off = p.tick - t0;
    }
    for (const Posted& p : posted) {
        if (p.number != SEN_SVC_NEW_IMAGE) continue;
        ++images;
        EXPECT_TRUE(p.authenticated) << p.frame;
        lastStability = p.stability;
        EXPECT_GT(p.frame, lastFrame);
        lastFrame = p.frame;
        // The stream sets the finger word with its first image; the next cycle reports it.
        EXPECT_GE(p.tick - t0 + 2 * kQVSensorCycleMs, on);
        EXPECT_LE(p.tick - t0, off);
    }
    EXPECT_GT(images, 20u);
    EXPECT_GE(lastStability, 20) << "the gain control settled the touch";
    EXPECT_GT(on, 500u);
    EXPECT_LT(on, 800u);
    EXPECT_GT(off, 2500u);
    EXPECT_LT(off, 2900u);
}

TEST_F(ManagedSensor, AStalledBoardFailsTheCheckIsPoweredOffAndReopened) {
    board().board().ArmFault(emu::StreamFault::Stall, 1000);
    const uint64_t resetsBefore = board().board().stats().masterResets;
    Attach();
    const uint32_t start = now();
    // The register set does not come: the check fails, the transport is
    // closed and, 100 ms later in the same cycle, opened again.
    Cycles(1);
    EXPECT_FALSE(manager->QVIsChipVerified());
    EXPECT_EQ(Count(SEN_OPS_NEW_CHIP_TYPE), 0u);
    EXPECT_GE(now() - start, kQVReopenIntervalMs);
    EXPECT_TRUE(transport().IsCommRunning());
    EXPECT_TRUE(board().board().powered());

    ASSERT_TRUE(CyclesUntil(SEN_OPS_NEW_CHIP_TYPE, 20));
    EXPECT_TRUE(manager->QVIsChipVerified());
    EXPECT_GT(board().board().stats().masterResets, resetsBefore);
}

// A chip that stops answering, through every power cycle the stack gives
// it: the stack keeps reloading its defaults, a few times a second and never
// in a spin, and takes up the touch as soon as the chip answers again.
TEST_F(ManagedSensor, ASilentChipIsReloadedAtAnUnhurriedPaceAndRecoversWhenItAnswers) {
    Verified();
    board().board().SetSilent(true);
    const emu::BoardStats before = board().board().stats();
    const uint32_t from = now();
    RunFor(60000);
    const emu::BoardStats silent = board().board().stats();
    const uint64_t resets = silent.masterResets - before.masterResets;
    EXPECT_EQ(silent.imageFrames, before.imageFrames);
    EXPECT_GE(resets, 60u) << "the stack keeps trying";
    EXPECT_LE(resets * kQVSensorCycleMs * 5, uint64_t(now() - from)) << "at most one reload in five cycles' time";
    EXPECT_EQ(Count(SEN_SVC_FINGER_ON), 0u);

    board().board().SetSilent(false);
    script->At(500, emu::ScriptAction::PlaceFinger).At(2500, emu::ScriptAction::LiftFinger);
    clock.Run(script.get());
    RunFor(4000);
    EXPECT_EQ(Count(SEN_SVC_FINGER_ON), 1u);
    EXPECT_EQ(Count(SEN_SVC_FINGER_OFF), 1u);
    EXPECT_GT(Count(SEN_SVC_NEW_IMAGE), 5u);
}

TEST_F(ManagedSensor, UnplugReopensEvery100MsAndVerifiesTheChipAgain) {
    Verified();
    board().Unplug();
    for (int i = 0; i < 100 && transport().IsCommRunning(); ++i) Cycles(1);
    ASSERT_FALSE(transport().IsCommRunning());
    EXPECT_FALSE(manager->QVIsChipVerified());
    EXPECT_EQ(block().registerBlockCount, 0u);

    // Unplugged: every cycle is one reopen attempt, 100 ms apart, never a spin.
    const uint32_t from = now();
    Cycles(10);
    EXPECT_GE(now() - from, 10 * kQVReopenIntervalMs);
    EXPECT_LE(now() - from, 10 * (kQVReopenIntervalMs + kQVSensorCycleMs + 5));
    EXPECT_EQ(Count(SEN_OPS_NEW_CHIP_TYPE), 1u);

    std::string why;
    ASSERT_TRUE(board().Plug(&why)) << why;
    const uint32_t plugged = now();
    ASSERT_TRUE(CyclesUntil(SEN_OPS_NEW_CHIP_TYPE, 10));
    EXPECT_LE(now() - plugged, 1000u);
    EXPECT_TRUE(manager->QVIsChipVerified());

    // And the sensor works: a touch is seen.
    script->At(200, emu::ScriptAction::PlaceFinger).At(1200, emu::ScriptAction::LiftFinger);
    clock.Run(script.get());
    RunFor(3000);
    EXPECT_EQ(Count(SEN_SVC_FINGER_ON), 1u);
    EXPECT_EQ(Count(SEN_SVC_FINGER_OFF), 1u);
}

TEST_F(ManagedSensor, ABoardThatComesBackAsAnotherChipIsDetached) {
    Verified();
    board().Unplug();
    board().board().SwapChip(0x41, 0x00);
    for (int i = 0; i < 100 && transport().IsCommRunning(); ++i) Cycles(1);
    std::string why;
    ASSERT_TRUE(board().Plug(&why)) << why;
    Cycles(5);
    EXPECT_FALSE(manager->QVIsAttached());
    // The chip check detached; the services thread is told to replace the chip.
    EXPECT_EQ(Count(SEN_OPS_NEW_CHIP_TYPE), 1u);
    ASSERT_EQ(Count(SEN_SVC_INVALID_CHIP_TYPE), 1u);
}

// The calibration that a stalled stream asks for waits until the finger has
// gone: under the finger it would set the detect above every finger.
TEST_F(ManagedSensor, ARunawayStreamReloadsTheRegistersAndCalibratesOnceTheFingerHasGone) {
    Verified();
    const int before = calibrations;
    board().board().PlaceFinger();
    // 900 images in a row stall the stream; the thread sends itself 2072.
    for (int i = 0; i < 3000 && block().calibrationRequest == 0 && calibrations == before; ++i) Cycles(1);
    EXPECT_GE(Count(SEN_SVC_NEW_IMAGE), 900u);
    RunFor(500);
    EXPECT_EQ(calibrations, before);
    EXPECT_EQ(block().calibrationRequest, 1u);

    board().board().LiftFinger();
    for (int i = 0; i < 1000 && calibrations == before; ++i) Cycles(1);
    EXPECT_EQ(calibrations, before + 1);
    EXPECT_EQ(block().calibrationRequest, 0u);
    EXPECT_EQ(chip().GetDetectThreshold(), emu::BoardOptions{}.tripPoint + 3);
    const std::size_t touches = Count(SEN_SVC_FINGER_ON);
    board().board().PlaceFinger();
    RunFor(3000);
    EXPECT_GT(Count(SEN_SVC_FINGER_ON), touches);
}

// The block is shared: a request made while a calibration runs is not
// cleared by its end, and the next cycle calibrates again.
TEST_F(ManagedSensor, ARequestMadeDuringACalibrationIsKeptForTheNext) {
    Verified();
    const int before = calibrations;
    duringCalibration = [this] {
        duringCalibration = nullptr;
        block().calibrationRequest = 1;
    };
    block().params.controlRecord.calibrationStamp = clock.fileTime() - kQVCalibrationPeriod;
    for (int i = 0; i < 100 && calibrations < before + 2; ++i) Cycles(1);
    EXPECT_EQ(calibrations, before + 2);
    EXPECT_EQ(block().calibrationRequest, 0u);
}

TEST_F(ManagedSensor, TheCalibrationScheduleFollowsTheThresholdAndTheStampAge) {
    Verified();
    struct Row {
        uint8_t threshold;
        int64_t age;  // negative: a stamp in the future
        bool held;
        int expected;
        bool requestAfter;
    };
    constexpr uint64_t second = 10000000ull;
    const Row rows[] = {
        {60, kQVCalibrationPeriod - second, false, 0, false},
        {60, kQVCalibrationPeriod, false, 1, false},
        {1, 2 * kQVCalibrationPeriod, false, 0, false},
        {0, 0, false, 1, true},
        {126, 0, false, 1, true},
        {127, 0, false, 1, true},
        {60, 2 * kQVCalibrationPeriod, true, 0, false},
        {126, 0, true, 0, false},
        {60, -int64_t(kQVFileTimeMinute), false, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << int(row.threshold) << " age " << row.age << " held " << row.held);
        PowerOn();
        ASSERT_EQ(chip().SetDetectThreshold(row.threshold), QV_OK);
        block().calibrationRequest = 0;
        block().holdWord = row.held ? 1 : 0;
        block().params.controlRecord.calibrationStamp = clock.fileTime() - row.age;
        EXPECT_EQ(manager->QVShouldWeCalibrateNow(), row.expected);
        EXPECT_EQ(block().calibrationRequest != 0, row.requestAfter);
    }
    block().holdWord = 0;
}

TEST_F(ManagedSensor, LiftsNearADueCalibrationPostponeItByLessEachTime) {
    Verified();
    QVControlRecord& record = block().params.controlRecord;
    std::vector<uint64_t> postponed;
    for (int lift = 0; lift < 6; ++lift) {
        const uint64_t stamp = clock.fileTime() - kQVCalibrationPostponeAge;
        record.calibrationStamp = stamp;
        block().streaming = 1;
        manager->QVFingerEdge();
        block().streaming = 0;
        manager->QVFingerEdge();
        postponed.push_back((record.calibrationStamp - stamp) / kQVFileTimeMinute);
    }
    EXPECT_EQ(postponed, (std::vector<uint64_t>{5, 4, 3, 2, 1, 1}));

    // A lift well before the calibration is due moves nothing, nor does one
    // after a stamp that lies ahead (a clock that was set back).
    for (const uint64_t stamp : {clock.fileTime() - kQVCalibrationPostponeAge + 1, clock.fileTime() + kQVFileTimeMinute}) {
        record.calibrationStamp = stamp;
        block().streaming = 1;
        manager->QVFingerEdge();
        block().streaming = 0;
        manager->QVFingerEdge();
        EXPECT_EQ(record.calibrationStamp, stamp);
    }

    // A calibration gives the full back-off again.
    block().calibrationRequest = 1;
    Cycles(1);
    EXPECT_EQ(manager->QVBackOffMinutes(), kQVInitialBackOffMinutes);
}

TEST_F(ManagedSensor, ThreeFailedCalibrationsMakeTheHealthTestReloadTheDefaults) {
    Verified();
    EXPECT_EQ(manager->QVTestDeviceHealth(kQVMaxFailedCalibrations), 0);

    calibrationFails = true;
    for (int i = 0; i < 3; ++i) {
        block().calibrationRequest = 1;
        Cycles(1);
    }
    EXPECT_EQ(manager->QVFailedCalibrations(), 3u);
    const uint64_t resets = board().board().stats().masterResets;
    // The next idle step finds the registers invalid and asks for a calibration.
    calibrationFails = false;
    const int before = calibrations;
    for (int i = 0; i < 10 && calibrations == before; ++i) Cycles(1);
    EXPECT_EQ(calibrations, before + 1);
    EXPECT_GT(board().board().stats().masterResets, resets);
    EXPECT_EQ(manager->QVFailedCalibrations(), 0u);
}

TEST_F(ManagedSensor, InvalidDetectSettingsFailTheHealthTest) {
    Verified();
    EXPECT_EQ(manager->QVTestDeviceHealth(0), 0);
    PowerOn();
    ASSERT_EQ(chip().SetDetectThreshold(126), QV_OK);
    EXPECT_EQ(manager->QVTestDeviceHealth(0), 1);
    // The reload brought the reset threshold back.
    EXPECT_EQ(chip().GetDetectThreshold(), 126);
}

// On its own thread: the stop hand-shake of the services manager.
TEST(SensorManagerThread, ShutdownThenStopEndsTheThreadAndLateRequestsGetNoAnswer) {
    CQVMsgQueue ops{u"ManagerThreadOpsQueue"};
    CQVMsgQueue sensor{u"ManagerThreadSensorQueue"};
    CQVMsgQueue services{u"ManagerThreadServicesQueue"};
    auto manager = std::make_unique<CQVSensorManager>(QVManagerQueues{&ops, &sensor, &services});
    ASSERT_EQ(manager->QVThreadState(), QV_THREAD_RUNNING);

    auto await = [&](QVMsgNumber number) {
        QVThreadMsg* msg = nullptr;
        while (!(msg = services.QVGetMsg())) std::this_thread::yield();
        EXPECT_EQ(msg->number, number);
        CQVMsgQueue::QVFreeMsg(msg);
    };
    // 2052 before the shutdown is unknown and changes nothing.
    sensor.QVPostNewMsg(SVC_SEN_STOP, 0, 0, nullptr);
    sensor.QVPostNewMsg(SVC_SEN_SHUTDOWN, 0, 0, nullptr);
    await(SEN_SVC_MGR_STOPPING);
    EXPECT_EQ(manager->QVThreadState(), QV_THREAD_FINISH);
    sensor.QVPostNewMsg(API_SEN_DETACH_FROM_SENSOR, 0, 0, nullptr);
    sensor.QVPostNewMsg(SVC_SEN_STOP, 0, 0, nullptr);
    await(SEN_SVC_MGR_STOPPED);
    while (manager->QVThreadState() != QV_THREAD_ENDED) std::this_thread::yield();
    EXPECT_EQ(services.QVGetMsg(), nullptr);  // the detach got no reply
    EXPECT_EQ(sensor.QVGetMsg(), nullptr);
    manager.reset();
}

}  // namespace
