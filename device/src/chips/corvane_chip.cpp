#include "device/chips/corvane_chip.h"

#include "core/etrace.h"
#include "corvane_layout.h"

using namespace qvcorvane;

namespace {

constexpr uint8_t kFixedThreshold = 126;
constexpr uint8_t kFrequencyRegister = 0x80 | 11;  // bits 3-5
constexpr uint8_t kDetectFrequencyRegister = 0x80 | 24;  // bits 0-2
// A non-default set keeps the LED and the two registers after it as the
// chip has them.
constexpr uint8_t kFirstOutputIndex = kLedIndex;
constexpr uint8_t kOutputCount = 3;

}  // namespace

CQVFingerprintChipCorvaneB2::CQVFingerprintChipCorvaneB2(const QVChipBlockView& block, CQVSharedHeap* heap)
    : CQVBaseFingerprintChip(QVCorvaneDescription(), block, heap) {}

QVStatus CQVFingerprintChipCorvaneB2::rewriteDetectThreshold() {
    const uint8_t threshold = GetDetectThreshold();
    return SetDetectThreshold(threshold == 0 ? kFixedThreshold : threshold);
}

QVStatus CQVFingerprintChipCorvaneB2::QVFingerprintChipCreate(CQVBaseCommIO* transport) {
    if (QVStatus status = CQVBaseFingerprintChip::QVFingerprintChipCreate(transport); status != QV_OK) return status;
    return rewriteDetectThreshold();
}

QVStatus CQVFingerprintChipCorvaneB2::QVDoSensorMasterReset(bool reload) {
    const QVStatus status = CQVBaseFingerprintChip::QVDoSensorMasterReset(reload);
    if (status != QV_OK || !reload) return status;
    return rewriteDetectThreshold();
}

void CQVFingerprintChipCorvaneB2::QVKeepOutputRegisters(uint8_t* registerSet) const {
    for (uint8_t i = kFirstOutputIndex; i < kFirstOutputIndex + kOutputCount; ++i)
        registerSet[i] = GetValue(uint8_t(0x80 | i));
}

QVStatus CQVFingerprintChipCorvaneB2::QVDoSensorOpsReset() {
    qvtrace::sensor.text(QV_TRACE_STATE, "QVDoSensorOpsReset");
    return InOrder([&] { return ClearBits(kCommandRegister, kOpsResetBit); },
                   [&] { return SetBits(kCommandRegister, kOpsResetBit); },
                   [&] { return ClearBits(kCommandRegister, kOpsResetBit); });
}

QVStatus CQVFingerprintChipCorvaneB2::QueueSensorOpsReset(QVRegisterWriteBatch& batch) {
    if (QVQueueClearBits(batch, kCommandRegister, kOpsResetBit) != QV_OK) return QV_COMM_ERROR;
    if (QVQueueSetBits(batch, kCommandRegister, kOpsResetBit) != QV_OK) return QV_COMM_ERROR;
    return QVQueueClearBits(batch, kCommandRegister, kOpsResetBit);
}

QVStatus CQVFingerprintChipCorvaneB2::QVEnableImage() {
    qvtrace::sensor.text(QV_TRACE_INFO, "QVEnableImage");
    return QV_OK;
}

QVStatus CQVFingerprintChipCorvaneB2::PulseDetect() { return qvcorvane::PulseDetect(*this); }

QVStatus CQVFingerprintChipCorvaneB2::TriggerOneShot() {
    qvtrace::sensor.text(QV_TRACE_STATE, "TriggerOneShot");
    return InOrder([&] { return ClearBits(kControlRegister, kReadRequestBit); },
                   [&] { return QVDoSensorOpsReset(); },
                   [&] { return ClearBits(kControlRegister, kOneShotBit); },
                   [&] { return SetBits(kControlRegister, kOneShotBit); },
                   [&] { return ClearBits(kControlRegister, kOneShotBit); });
}

int CQVFingerprintChipCorvaneB2::SetHistogramControlBit(bool /*on*/) { return 0; }
int CQVFingerprintChipCorvaneB2::IsHistogramModeSet() const { return 0; }
int CQVFingerprintChipCorvaneB2::SetHistogramWindow(int, int, int, int) { return 0; }
uint8_t CQVFingerprintChipCorvaneB2::GetHistogramWindowTop() const { return m_desc.windowTopDefault; }
uint8_t CQVFingerprintChipCorvaneB2::GetHistogramWindowBottom() const { return m_desc.windowBottomDefault; }
uint8_t CQVFingerprintChipCorvaneB2::GetHistogramWindowLeft() const { return m_desc.windowLeftDefault; }
uint8_t CQVFingerprintChipCorvaneB2::GetHistogramWindowRight() const { return m_desc.windowRightDefault; }

bool CQVFingerprintChipCorvaneB2::IsRegisterBlockConfigured(std::span<uint8_t> block) const {
    DropDetectPulse(block);
    return CQVBaseFingerprintChip::IsRegisterBlockConfigured(block);
}

QVStatus CQVFingerprintChipCorvaneB2::SetFrequency(uint8_t code) {
    if (QVStatus status = QVSetRegisterBits(kFrequencyRegister, 0x07, 3, code); status != QV_OK) return status;
    return QVSetRegisterBits(kDetectFrequencyRegister, 0x07, 0, code);
}

QVStatus CQVFingerprintChipCorvaneB2::SetDetectFrequency(uint8_t code) {
    if (QVStatus status = QVSetRegisterBits(kDetectFrequencyRegister, 0x07, 0, code); status != QV_OK)
        return status;
    return QVSetRegisterBits(kFrequencyRegister, 0x07, 3, code);
}

QVStatus CQVFingerprintChipCorvaneB2::SetupContactAreaMode() { return QV_OK; }
