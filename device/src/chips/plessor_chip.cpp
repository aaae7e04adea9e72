#include "device/chips/plessor_chip.h"

#include "core/etrace.h"
#include "chip_writes.h"

namespace {

constexpr uint8_t kCommandRegister = 0x80;
constexpr uint8_t kOpsResetBit = 0x02;
constexpr uint8_t kModeRegister = 0x80 | 24;
constexpr uint8_t kHistogramModeBits = 0x03;

// Index 7 (detect frequency), index 24 (mode: bit 5 always set), and the
// three fixed read-back bytes past the register file.
constexpr uint8_t kDetectFrequencyIndex = 7;
constexpr uint8_t kModeIndex = 24;
constexpr uint8_t kModeFixedBit = 0x20;
constexpr uint8_t kLedIndex = 25;
constexpr uint8_t kRefResistIndex = 4;

bool IsFixedReadback(uint8_t index, uint8_t value) {
    if (index == 32 || index == 34) return value != 0;
    if (index == 33) return value != kModeFixedBit;
    return false;
}

}  // namespace

CQVFingerprintChipPlessorA0::CQVFingerprintChipPlessorA0(const QVChipBlockView& block, CQVSharedHeap* heap)
    : CQVBaseFingerprintChip(QVPlessorDescription(), block, heap) {}

void CQVFingerprintChipPlessorA0::QVSaveValue(uint8_t registerNumber, uint8_t value, bool fromChip) {
    const uint8_t index = registerNumber & 0x7F;
    if (registerBlockCount() != 0) {
        if (index == kDetectFrequencyIndex && (value < 1 || value > 5)) {
            qvtrace::sensor.text(QV_TRACE_CRITICAL,
                            "CQVFingerprintChipPlessorA0::QVSaveValue - Invalid Detect Freq value!");
        } else if ((index == kModeIndex && (value & kModeFixedBit) == 0) || IsFixedReadback(index, value)) {
            qvtrace::sensor.text(QV_TRACE_CRITICAL,
                            "CQVFingerprintChipPlessorA0::QVSaveValue - Detected an invalid reg value!");
            if (index == kModeIndex) value |= kModeFixedBit;
        }
    }
    CQVBaseFingerprintChip::QVSaveValue(registerNumber, value, fromChip);
}

QVStatus CQVFingerprintChipPlessorA0::QVSetValue(uint8_t registerNumber, uint8_t value) {
    const uint8_t index = registerNumber & 0x7F;
    if (index == kDetectFrequencyIndex && (value == 0 || value > 5)) {
        qvtrace::sensor.text(QV_TRACE_CRITICAL,
                        "CQVFingerprintChipPlessorA0::QVSetValue - Invalid Detect Freq value!");
    } else if ((index == kModeIndex && (value & kModeFixedBit) == 0) || IsFixedReadback(index, value)) {
        qvtrace::sensor.text(QV_TRACE_CRITICAL,
                        "CQVFingerprintChipPlessorA0::QVSetValue - Detected an invalid reg value!");
        if (index == kModeIndex) value |= kModeFixedBit;
        if (index == 33) value = kModeFixedBit;
    }
    return CQVBaseFingerprintChip::QVSetValue(registerNumber, value);
}

void CQVFingerprintChipPlessorA0::QVKeepOutputRegisters(uint8_t* registerSet) const {
    registerSet[kLedIndex] = GetValue(0x80 | kLedIndex);
}

QVStatus CQVFingerprintChipPlessorA0::QVDoSensorOpsReset() {
    qvtrace::sensor.text(QV_TRACE_STATE, "QVDoSensorOpsReset");
    return QVPulseTwoOpsResetBits();
}

QVStatus CQVFingerprintChipPlessorA0::QueueSensorOpsReset(QVRegisterWriteBatch& batch) { return QVQueueTwoOpsResetBits(batch); }

QVStatus CQVFingerprintChipPlessorA0::QVEnableImage() {
    qvtrace::sensor.text(QV_TRACE_INFO, "QVEnableImage");
    if (QVStatus status = ClearBits(kModeRegister, kHistogramModeBits); status != QV_OK) return status;
    return SetHistogramWindow(0, 5, 0, 96) ? QV_OK : QV_COMM_ERROR;
}

QVStatus CQVFingerprintChipPlessorA0::TriggerOneShot() {
    qvtrace::sensor.text(QV_TRACE_STATE, "TriggerOneShot");
    return QVPulseOneShot();
}

QVStatus CQVFingerprintChipPlessorA0::SetupFoilImage1() { return SetPhase(GetFrequency(false) == 1 ? 9 : 62); }
QVStatus CQVFingerprintChipPlessorA0::SetupFoilImage2() { return SetPhase(GetFrequency(false) == 1 ? 121 : 46); }

int CQVFingerprintChipPlessorA0::SetupHistogramMode() {
    if (SetBits(kCommandRegister, kOpsResetBit) != QV_OK) return 0;
    if (SetBits(kModeRegister, kHistogramModeBits) != QV_OK) return 0;
    return SetHistogramWindow(1, 4, 16, 80);
}

bool CQVFingerprintChipPlessorA0::IsRegisterBlockConfigured(std::span<uint8_t> block) const {
    // A chip that reads back no reference resistor gets the one to restore.
    const std::size_t at = 2 * kRefResistIndex + 1;
    if (at < block.size() && block[at] == 0) block[at] = m_restoreRefResist;
    return CQVBaseFingerprintChip::IsRegisterBlockConfigured(block);
}

QVStatus CQVFingerprintChipPlessorA0::SetupContactAreaMode() {
    // In this order, each through its setter: a frequency that changes
    // first sets the default phase of the new code.
    return chipwrites::InOrder([&] { return SetPhase(13); }, [&] { return SetDrive(3); }, [&] { return SetFrequency(2); },
                   [&] { return SetGain1(3); }, [&] { return SetGain2(3); }, [&] { return SetOffset(15); },
                   [&] { return SetRefHigh(3); }, [&] { return SetRefLow(3); }, [&] { return SetZ(0); });
}
