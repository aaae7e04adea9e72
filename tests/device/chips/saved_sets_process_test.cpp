// Saved register sets are one first-in first-out list for every process
// that uses the sensor.
#include <gtest/gtest.h>

#include "saved_sets_sensor.h"
#include "testsupport/child.h"

namespace {

TEST(ChipSavedRegisterSetsTest, SharedByTwoProcesses) {
    chiptest::SharedSensor sensor;
    ASSERT_TRUE(sensor.ok);
    // Create first: it loads the defaults into the record but keeps the image valid.
    ASSERT_EQ(sensor.chip->QVFingerprintChipCreate(&sensor.io), QV_OK);
    sensor.record.registerImageValid = 1;
    ASSERT_EQ(sensor.SaveWithPhase(40), QV_OK);
    ASSERT_EQ(sensor.SaveWithPhase(50), QV_OK);

    testsupport::Child child(SAVED_SETS_CHILD, {});
    ASSERT_EQ(child.wait(), 0);

    EXPECT_EQ(sensor.RestorePhase(), 50);
    EXPECT_EQ(sensor.RestorePhase(), 77);
    EXPECT_EQ(sensor.chip->QVRestoreSavedRegisterSet(false), QV_NOT_AVAILABLE);
}

}  // namespace
