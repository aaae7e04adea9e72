// Calibrations as the sensor thread runs them on the emulated board: a
// scheduled one, due after 30 minutes on the stack's clock, keeps only a
// result near the old threshold; a requested one takes any.
#include <gtest/gtest.h>

#include "../manager/managed_sensor.h"
#include "device/input/sensor_input.h"

namespace {

class CalibrationSchedule : public managertest::ManagedSensor {
protected:
    // The sensor thread with the input stream's own calibration step.
    QVSensorManagerParts Parts() override {
        QVSensorManagerParts parts = ManagedSensor::Parts();
        parts.calibrate = [this](CQVSensorInput& input, CQVBaseFingerprintChip&, CQVBaseCommIO&) {
            ++calibrations;
            return input.QVCalibrate();
        };
        return parts;
    }
    void Calibrated() {
        Attach();
        ASSERT_TRUE(CyclesUntil(SEN_OPS_NEW_CHIP_TYPE, 50));
        Cycles(20);
        ASSERT_TRUE(manager->QVIsChipVerified());
    }
    // The stamp of the last calibration `age` ago, then one cycle.
    void CycleAfter(uint64_t age) {
        block().params.controlRecord.calibrationStamp = clock.fileTime() - age;
        Cycles(1);
    }
    // As CycleAfter, then cycles until a calibration has run: a sensor that
    // free-runs at its threshold keeps looking for the contact image of a
    // touch it imagined, and no calibration breaks into a touch.
    void CalibrationAfter(uint64_t age) {
        const int before = calibrations;
        CycleAfter(age);
        const uint32_t from = now();
        while (calibrations == before && now() - from < 3000) Cycles(1);
    }
};

TEST_F(CalibrationSchedule, ScheduledRunsKeepOnlyNearResultsRequestedRunsTakeAny) {
    Calibrated();
    ASSERT_EQ(chip().GetDetectThreshold(), 93);  // the board's trip point 90, backed off
    struct Row {
        uint8_t tripPoint;  // the board drifted to it
        bool requested;
        uint8_t threshold;  // afterwards
    };
    const Row rows[] = {
        {97, false, 100},  // 7 up: kept
        {108, false, 100},  // 11 up: refused
        {108, true, 111},
        {100, false, 103},  // 8 down
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << int(row.tripPoint) << (row.requested ? " requested" : " scheduled"));
        board().board().SetTripPoint(row.tripPoint);
        const int before = calibrations;
        // Not due yet: nothing runs.
        CycleAfter(kQVCalibrationPeriod - kQVFileTimeMinute);
        EXPECT_EQ(calibrations, before);
        if (row.requested) {
            block().calibrationRequest = 1;
            CalibrationAfter(0);
        } else {
            CalibrationAfter(kQVCalibrationPeriod);
        }
        EXPECT_EQ(calibrations, before + 1);
        EXPECT_EQ(chip().GetDetectThreshold(), row.threshold);
        EXPECT_EQ(block().calibrationRequest, 0u);
    }
}

// A finger already on the sensor when it is attached: the first calibration
// would take the finger's detect level for the sensor's own and set the
// detect above every finger. It finds the finger, undoes its result and
// streams the touch; once the finger has gone it calibrates the empty sensor,
// and the next touch is found by the duty cycle.
TEST_F(CalibrationSchedule, AFingerRestingAtTheFirstCalibrationIsStreamedAndCalibratedAfterItsLift) {
    board().board().PlaceFinger();
    Attach();
    ASSERT_TRUE(CyclesUntil(SEN_OPS_NEW_CHIP_TYPE, 50));
    RunFor(1000);
    EXPECT_GE(calibrations, 1);
    EXPECT_EQ(Count(SEN_SVC_FINGER_ON), 1u);
    EXPECT_GT(Count(SEN_SVC_NEW_IMAGE), 0u);
    EXPECT_GT(chip().GetDetectThreshold(), emu::BoardOptions{}.fingerLevel);  // still the reset value

    board().board().LiftFinger();
    RunFor(3000);
    EXPECT_EQ(Count(SEN_SVC_FINGER_OFF), 1u);
    EXPECT_EQ(chip().GetDetectThreshold(), emu::BoardOptions{}.tripPoint + 3);
    EXPECT_EQ(block().calibrationRequest, 0u);

    board().board().PlaceFinger();
    RunFor(3000);
    EXPECT_EQ(Count(SEN_SVC_FINGER_ON), 2u);
}

}  // namespace
