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
            CycleAfter(0);
        } else {
            CycleAfter(kQVCalibrationPeriod);
        }
        EXPECT_EQ(calibrations, before + 1);
        EXPECT_EQ(chip().GetDetectThreshold(), row.threshold);
        EXPECT_EQ(block().calibrationRequest, 0u);
    }
}

}  // namespace
