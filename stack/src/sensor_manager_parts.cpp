#include "stack/sensor_manager_parts.h"

#include "device/chips/base_chip.h"
#include "device/gain/agc.h"
#include "device/gain/sgc.h"
#include "device/hook/keyboard_hook.h"

QVSensorManagerParts QVStandInSensorManagerParts() {
    QVSensorManagerParts parts;
    parts.gainControls = [](int kind, const QVGainControlSetup& setup) -> std::unique_ptr<IQVSensorGainControl> {
        if (kind == kQVAGCController) return std::make_unique<CQVAGC>(setup);
        if (kind == kQVSGCController) return std::make_unique<CQVSGC>(setup);
        return nullptr;
    };
    parts.calibrate = [](CQVSensorInput&, CQVBaseFingerprintChip& chip, CQVBaseCommIO& transport) {
        // The duty cycle may have the sensor powered down between its polls.
        const bool poweredDown = transport.commState() == QV_COMM_POWER_DISABLED;
        if (poweredDown) transport.QVChangeHWSensorPowerState(false);
        const QVStatus status = chip.SetDetectThreshold(kQVStandInDetectThreshold);
        if (poweredDown) transport.QVChangeHWSensorPowerState(true);
        return status;
    };
    parts.keyboardHookLibrary = QVReadKeyboardHookLibrary();
    return parts;
}

std::unique_ptr<IQVManager> QVCreateStackSensorManager(const QVManagerQueues& queues) {
    return std::make_unique<CQVSensorManager>(queues, QVStandInSensorManagerParts());
}
