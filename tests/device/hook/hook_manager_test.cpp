// The monitor in the sensor manager, on the emulated Plessor board: a key
// counted as pressed takes the idle sensor out of its duty cycle for a
// contact-area image in every cycle until it is released.
#include "../manager/managed_sensor.h"
#include "device/hook/keyboard_hook.h"
#include "fake_keyboard_hook.h"
#include "plat/dynlib.h"

namespace {

class HookedSensor : public managertest::ManagedSensor {
protected:
    QVSensorManagerParts Parts() override {
        QVSensorManagerParts parts = ManagedSensor::Parts();
        parts.keyboardHookLibrary = FAKE_HOOK_LIBRARY;
        return parts;
    }
    uint16_t Mode() { return manager->QVGetInput()->QVGetInputMode(); }
};

TEST_F(HookedSensor, AKeyPressTakesTheIdleSensorToAContactImage) {
    const auto library = plat::DynamicLibrary::open(FAKE_HOOK_LIBRARY);
    ASSERT_TRUE(library);
    auto* fake = static_cast<FakeKeyboardHook*>(library->symbol("g_fakeKeyboardHook"));
    ASSERT_TRUE(fake);
    *fake = {1, 0, 0, 0, 0, {}};

    Verified();
    // The calibration's look for a resting finger triggered once.
    const uint64_t calibrated = board().board().stats().triggersWithoutFinger;
    QVControlRecord& record = block().params.controlRecord;
    record.hookReportSwitch = 1;
    RunFor(1000);
    ASSERT_EQ(Mode(), QV_INPUT_DUTY_CYCLE_MODE_OFF);
    EXPECT_EQ(record.hookHooked, 1);
    EXPECT_EQ(fake->setCalls, 1);
    const emu::BoardStats idle = board().board().stats();

    fake->pressed = 1;
    Cycles(1);
    EXPECT_EQ(record.hookKeySequence, 1);
    Cycles(2);
    // Each cycle leaves the duty cycle for one contact-area frame; with no
    // finger there, nothing comes and the sensor goes idle again.
    const emu::BoardStats pressed = board().board().stats();
    EXPECT_EQ(idle.triggersWithoutFinger, calibrated);
    EXPECT_EQ(pressed.triggersWithoutFinger, calibrated + 3);
    EXPECT_EQ(Mode(), QV_INPUT_DUTY_CYCLE_MODE_OFF);

    // Released, the sensor goes back to its duty cycle.
    fake->pressed = 0;
    RunFor(1000);
    EXPECT_EQ(record.hookKeySequence, 0);
    EXPECT_EQ(board().board().stats().triggersWithoutFinger, calibrated + 3);

    // The detach unhooks.
    manager->QVDetachSensor();
    EXPECT_EQ(fake->unhookCalls, 1);
    EXPECT_EQ(record.hookHooked, 0);
}

}  // namespace
