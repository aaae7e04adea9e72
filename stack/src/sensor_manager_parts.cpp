#include "stack/sensor_manager_parts.h"

#include "device/chips/base_chip.h"
#include "device/gain/agc.h"
#include "device/gain/sgc.h"
#include "device/hook/keyboard_hook.h"
#include "device/input/sensor_input.h"

QVSensorManagerParts QVStackSensorManagerParts() {
    QVSensorManagerParts parts;
    parts.gainControls = [](int kind, const QVGainControlSetup& setup) -> std::unique_ptr<IQVSensorGainControl> {
        if (kind == kQVAGCController) return std::make_unique<CQVAGC>(setup);
        if (kind == kQVSGCController) return std::make_unique<CQVSGC>(setup);
        return nullptr;
    };
    // The input stream powers the sensor up for the search and leaves it in
    // the duty cycle.
    parts.calibrate = [](CQVSensorInput& input, CQVBaseFingerprintChip&, CQVBaseCommIO&) {
        return input.QVCalibrate();
    };
    parts.keyboardHookLibrary = QVReadKeyboardHookLibrary();
    return parts;
}

std::unique_ptr<IQVManager> QVCreateStackSensorManager(const QVManagerQueues& queues) {
    return std::make_unique<CQVSensorManager>(queues, QVStackSensorManagerParts());
}
