// The register fields every chip has, read and written through the chip's
// description.
#include "core/etrace.h"
#include "device/chips/base_chip.h"
#include "plat/clock.h"

namespace {

constexpr uint8_t kRegisterBase = 0x80;
constexpr uint8_t kMaxGain = 3;
constexpr uint8_t kMaxDetectDrive = 3;
constexpr uint8_t kSnapshotDetectMode = 3;
constexpr uint32_t kDetectPulseMs = 100;
constexpr uint16_t kResolutionDpi = 250;

}  // namespace

uint8_t CQVBaseFingerprintChip::fieldValue(const QVRegisterField& field, bool fromDefaults) const {
    const uint8_t value = fromDefaults ? m_desc.defaultSet[field.index] : shadowAt(field.index);
    return uint8_t((value >> field.shift) & field.mask);
}

QVStatus CQVBaseFingerprintChip::setField(const QVRegisterField& field, uint8_t value) {
    return QVSetRegisterBits(uint8_t(kRegisterBase | field.index), field.mask, field.shift, value);
}

uint8_t CQVBaseFingerprintChip::GetDefaultPhase(uint8_t frequencyCode) const {
    return frequencyCode < std::size(m_desc.defaultPhase) ? m_desc.defaultPhase[frequencyCode] : 0;
}

uint16_t CQVBaseFingerprintChip::GetImageWidth() const { return m_desc.imageSide; }
uint16_t CQVBaseFingerprintChip::GetImageHeight() const { return m_desc.imageSide; }
uint16_t CQVBaseFingerprintChip::GetResolution() const { return kResolutionDpi; }
int CQVBaseFingerprintChip::SetResolution(uint16_t dpi) { return dpi == GetResolution(); }

int CQVBaseFingerprintChip::IsDetectTriggered() const { return shadowAt(m_desc.detectTriggeredIndex) & 1; }
int CQVBaseFingerprintChip::IsFingerDetected() const { return IsDetectTriggered(); }

uint8_t CQVBaseFingerprintChip::GetDetectThreshold() const { return fieldValue(m_desc.threshold, false); }
QVStatus CQVBaseFingerprintChip::SetDetectThreshold(uint8_t value) { return setField(m_desc.threshold, value); }

QVStatus CQVBaseFingerprintChip::PulseDetect() {
    const uint8_t resist = GetDetectRefResist();
    if (QVStatus status = QVSetDetectRefResistBits(0); status != QV_OK) return status;
    plat::sleepMs(kDetectPulseMs);
    return QVSetDetectRefResistBits(resist);
}

QVStatus CQVBaseFingerprintChip::SetReadoutRate(uint8_t readoutCode, uint8_t /*secondCode*/) {
    if (fieldValue(m_desc.readout, false) == readoutCode) return QV_OK;
    return setField(m_desc.readout, readoutCode);
}

int CQVBaseFingerprintChip::SupportsFoilDetection() const { return m_desc.foilDetection; }
QVStatus CQVBaseFingerprintChip::SetupFoilImage2() { return QV_NOT_SUPPORTED; }
QVStatus CQVBaseFingerprintChip::SetupFoilImage1() { return QV_NOT_SUPPORTED; }
int CQVBaseFingerprintChip::SupportsHistogramMode() const { return m_desc.histogramMode; }
int CQVBaseFingerprintChip::SupportsCombinedMode() const { return m_desc.combinedMode; }
int CQVBaseFingerprintChip::SetupHistogramMode() { return 0; }

int CQVBaseFingerprintChip::SetHistogramControlBit(bool on) {
    const uint8_t reg = uint8_t(kRegisterBase | m_desc.histogramModeIndex);
    const QVStatus status = on ? SetBits(reg, m_desc.histogramControlBit) : ClearBits(reg, m_desc.histogramControlBit);
    return status == QV_OK;
}

int CQVBaseFingerprintChip::IsHistogramModeSet() const {
    return (shadowAt(m_desc.histogramModeIndex) & m_desc.histogramModeMask) == m_desc.histogramModeMask;
}

int CQVBaseFingerprintChip::SetHistogramWindow(int top, int bottom, int left, int right) {
    // Columns are asked for in pixels and kept in blocks of four; a window
    // that reaches the last pixel ends in the last block.
    auto columnBlock = [this](int pixels, uint8_t fallback) {
        if (pixels < 0) return fallback;
        return uint8_t(std::min(pixels / 4, int(m_desc.windowLastColumnBlock)));
    };
    const uint8_t values[4] = {
        top < 0 ? m_desc.windowTopDefault : uint8_t(top),
        bottom < 0 ? m_desc.windowBottomDefault : uint8_t(bottom),
        columnBlock(left, m_desc.windowLeftDefault),
        columnBlock(right, m_desc.windowRightDefault),
    };
    const uint8_t indexes[4] = {m_desc.windowTopIndex, m_desc.windowBottomIndex, m_desc.windowLeftIndex,
                                m_desc.windowRightIndex};
    for (int i = 0; i < 4; ++i) {
        if (QVSetValue(uint8_t(kRegisterBase | indexes[i]), values[i]) != QV_OK) return 0;
    }
    return 1;
}

uint8_t CQVBaseFingerprintChip::GetHistogramWindowTop() const { return shadowAt(m_desc.windowTopIndex); }
uint8_t CQVBaseFingerprintChip::GetHistogramWindowBottom() const { return shadowAt(m_desc.windowBottomIndex); }
uint8_t CQVBaseFingerprintChip::GetHistogramWindowLeft() const { return shadowAt(m_desc.windowLeftIndex); }
uint8_t CQVBaseFingerprintChip::GetHistogramWindowRight() const { return shadowAt(m_desc.windowRightIndex); }

int CQVBaseFingerprintChip::SetLEDState(uint8_t pattern) {
    return QVSetValue(uint8_t(kRegisterBase | m_desc.ledIndex), pattern) == QV_OK;
}

int CQVBaseFingerprintChip::GetLEDState(uint32_t& pattern) const {
    pattern = shadowAt(m_desc.ledIndex) & 0x0F;
    return 1;
}

uint16_t CQVBaseFingerprintChip::GetRegisterBlockSize() const { return m_desc.registerBlockSize; }
uint16_t CQVBaseFingerprintChip::GetHistogramBlockSize() const { return m_desc.histogramBlockSize; }
uint16_t CQVBaseFingerprintChip::GetImageBlockSize() const { return m_desc.imageBlockSize; }
uint16_t CQVBaseFingerprintChip::GetImageHistogramBlockSize() const { return m_desc.imageHistogramBlockSize; }
uint8_t CQVBaseFingerprintChip::GetPixelBits() const { return m_desc.pixelBits; }
uint8_t CQVBaseFingerprintChip::GetPacketRows() const { return m_desc.packetRows; }
uint8_t CQVBaseFingerprintChip::GetNominalFrequency() const { return m_desc.nominalFrequency; }

uint8_t CQVBaseFingerprintChip::GetFrequency(bool fromDefaults) const {
    return fieldValue(m_desc.frequency, fromDefaults);
}

QVStatus CQVBaseFingerprintChip::SetFrequency(uint8_t code) {
    if (code != GetFrequency(false)) {
        if (QVStatus status = SetPhase(GetDefaultPhase(code)); status != QV_OK) return status;
    }
    return setField(m_desc.frequency, code);
}

uint8_t CQVBaseFingerprintChip::GetDrive(bool fromDefaults) const { return fieldValue(m_desc.drive, fromDefaults); }
QVStatus CQVBaseFingerprintChip::SetDrive(uint8_t value) { return setField(m_desc.drive, value); }
uint8_t CQVBaseFingerprintChip::GetGain1(bool fromDefaults) const { return fieldValue(m_desc.gain1, fromDefaults); }
QVStatus CQVBaseFingerprintChip::SetGain1(uint8_t value) { return setField(m_desc.gain1, value); }
uint8_t CQVBaseFingerprintChip::GetGain2(bool fromDefaults) const { return fieldValue(m_desc.gain2, fromDefaults); }
QVStatus CQVBaseFingerprintChip::SetGain2(uint8_t value) { return setField(m_desc.gain2, value); }

int CQVBaseFingerprintChip::IncrementGain() {
    if (const uint8_t gain1 = GetGain1(false); gain1 < kMaxGain) return SetGain1(uint8_t(gain1 + 1)) == QV_OK;
    if (const uint8_t gain2 = GetGain2(false); gain2 < kMaxGain) return SetGain2(uint8_t(gain2 + 1)) == QV_OK;
    return 0;
}

uint8_t CQVBaseFingerprintChip::GetOffset(bool fromDefaults) const { return fieldValue(m_desc.offset, fromDefaults); }
QVStatus CQVBaseFingerprintChip::SetOffset(uint8_t value) { return setField(m_desc.offset, value); }
uint8_t CQVBaseFingerprintChip::GetRefLow(bool fromDefaults) const { return fieldValue(m_desc.refLow, fromDefaults); }
QVStatus CQVBaseFingerprintChip::SetRefLow(uint8_t value) { return setField(m_desc.refLow, value); }
uint8_t CQVBaseFingerprintChip::GetRefHigh(bool fromDefaults) const { return fieldValue(m_desc.refHigh, fromDefaults); }
QVStatus CQVBaseFingerprintChip::SetRefHigh(uint8_t value) { return setField(m_desc.refHigh, value); }
uint8_t CQVBaseFingerprintChip::GetZ(bool fromDefaults) const { return fieldValue(m_desc.z, fromDefaults); }
QVStatus CQVBaseFingerprintChip::SetZ(uint8_t value) { return setField(m_desc.z, value); }
int CQVBaseFingerprintChip::SupportsPhaseAdjust() const { return m_desc.phaseAdjust; }
uint8_t CQVBaseFingerprintChip::GetPhase(bool fromDefaults) const { return fieldValue(m_desc.phase, fromDefaults); }
QVStatus CQVBaseFingerprintChip::SetPhase(uint8_t value) { return setField(m_desc.phase, value); }
uint8_t CQVBaseFingerprintChip::QVGetPhaseRegister() const { return shadowAt(12); }

QVStatus CQVBaseFingerprintChip::SetPhaseFromTable(uint8_t base) {
    const uint8_t detectFrequency = GetDetectFrequency();
    if (detectFrequency >= std::size(m_desc.phaseTable[0])) return QV_INVALID_PARAMETER;
    const uint8_t z = GetZ(false) ? 1 : 0;
    return SetPhase(uint8_t((base + m_desc.phaseTable[z][detectFrequency]) & 0x7F));
}

uint8_t CQVBaseFingerprintChip::GetDetectFrequency() const { return fieldValue(m_desc.detectFrequency, false); }
QVStatus CQVBaseFingerprintChip::SetDetectFrequency(uint8_t code) { return setField(m_desc.detectFrequency, code); }
uint8_t CQVBaseFingerprintChip::GetDetectDriveVoltage() const { return fieldValue(m_desc.detectDrive, false); }

QVStatus CQVBaseFingerprintChip::QVSetDetectDrvVoltBits(uint8_t value) {
    if (value > kMaxDetectDrive) {
        qvtrace::autoCal.text(QV_TRACE_WARNING,
                        "QVSetDetectDrvVoltBits: illegal finger detect drive voltage");
        return QV_INVALID_PARAMETER;
    }
    return setField(m_desc.detectDrive, value);
}

uint8_t CQVBaseFingerprintChip::GetDetectRefResist() const { return fieldValue(m_desc.refResist, false); }

QVStatus CQVBaseFingerprintChip::QVSetDetectRefResistBits(uint8_t code) {
    if (code > 7 || (m_desc.legalRefResistCodes & (1u << code)) == 0) {
        qvtrace::autoCal.text(QV_TRACE_WARNING, "QVSetDetectRefResistBits: illegal value");
        return QV_INVALID_PARAMETER;
    }
    return setField(m_desc.refResist, code);
}

uint8_t CQVBaseFingerprintChip::GetDetectMode() const { return fieldValue(m_desc.detectMode, false); }
QVStatus CQVBaseFingerprintChip::SetDetectMode(uint8_t mode) { return setField(m_desc.detectMode, mode); }
QVStatus CQVBaseFingerprintChip::PrepareRegSnapShot() { return SetDetectMode(kSnapshotDetectMode); }
QVStatus CQVBaseFingerprintChip::PrepareDutyCyclePoll() { return QV_OK; }

QVStatus CQVBaseFingerprintChip::ApplyAnalogSettings(const QVAnalogPresets& presets) {
    // Straight into the fields: none of the setters' side effects.
    const QVRegisterField phase7{m_desc.phase.index, 0x7F, 0};
    const std::pair<const QVRegisterField*, uint8_t> writes[] = {
        {&m_desc.frequency, presets.frequency},   {&phase7, presets.phase},
        {&m_desc.drive, presets.drive},           {&m_desc.gain1, presets.gain1},
        {&m_desc.gain2, presets.gain2},           {&m_desc.offset, presets.offset},
        {&m_desc.refHigh, presets.referenceHigh}, {&m_desc.refLow, presets.referenceLow},
    };
    for (const auto& [field, value] : writes) {
        if (QVStatus status = setField(*field, value); status != QV_OK) return status;
    }
    return QV_OK;
}

QVStatus CQVBaseFingerprintChip::GetFieldDescriptor(uint8_t fieldId, QVFieldDescriptor& descriptor) const {
    if (fieldId >= kQVFieldDescriptorCount) return QV_INVALID_PARAMETER;
    const QVRegisterField& field = m_desc.fieldDescriptors[fieldId];
    descriptor.registerNumber = uint8_t(kRegisterBase | field.index);
    descriptor.mask = field.mask;
    descriptor.shift = field.shift;
    return QV_OK;
}

int CQVBaseFingerprintChip::SupportsCoarseAdjust() const { return m_desc.coarseAdjust; }
int CQVBaseFingerprintChip::SupportsContactAreaMode() const { return m_desc.contactAreaMode; }
QVStatus CQVBaseFingerprintChip::SetupContactAreaMode() { return QV_NOT_SUPPORTED; }
