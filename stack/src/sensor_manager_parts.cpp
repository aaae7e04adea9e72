#include "stack/sensor_manager_parts.h"

#include "device/chips/base_chip.h"
#include "device/hook/keyboard_hook.h"

namespace {

class CQVResetSettingsGainControl final : public IQVSensorGainControl {
public:
    explicit CQVResetSettingsGainControl(int kind) : m_kind(kind) {}
    int QVGainControlKind() const override { return m_kind; }
    void QVGainControlGetRegisterSnapshot(QVImageItem&) override {}
    uint8_t QVGainControlGetStability(const uint16_t (&)[16]) override { return 0; }
    int QVGainControlCheckFrequency() override { return 0; }
    void QVGainControlPostMonitorRecord(const QVImageItem&) override {}
    void QVGainControlRun(uint32_t, QVImageItem& item, bool histogramMode) override {
        item.stabilityCode = histogramMode ? kQVStandInHistogramStability : kQVStandInImageStability;
    }
    void QVGainControlDoFingerOffReset() override {}
    void QVSetLogParams(uint32_t, const char*) override {}
    void QVGainControlSetMoistPct(uint32_t, uint32_t) override {}
    void QVGainControlRestoreFrequency() override {}
    void QVGainControlBeginTransaction() override {}
    void QVGainControlEndTransaction() override {}

private:
    int m_kind;
};

}  // namespace

QVSensorManagerParts QVStandInSensorManagerParts() {
    QVSensorManagerParts parts;
    parts.gainControls = [](int kind, const QVGainControlSetup&) -> std::unique_ptr<IQVSensorGainControl> {
        return std::make_unique<CQVResetSettingsGainControl>(kind);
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
