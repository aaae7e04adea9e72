#include "device/chips/dellmar_chip.h"

#include "core/etrace.h"
#include "corvane_layout.h"

using namespace qvcorvane;

namespace {

constexpr uint8_t kHistogramModeBits = 0x0C;
constexpr uint8_t kWindowRegister = 0x80 | 9;  // top bits 0-2, bottom bits 3-5
constexpr uint8_t kWindowRowMask = 0x07;
constexpr uint8_t kWindowBottomShift = 3;
constexpr uint8_t kHistogramControlRegister = 0x80 | 19;

}  // namespace

CQVFingerprintChipDellmarCx::CQVFingerprintChipDellmarCx(const QVChipBlockView& block, CQVSharedHeap* heap)
    : CQVBaseFingerprintChip(QVDellmarDescription(), block, heap) {}

void CQVFingerprintChipDellmarCx::QVKeepOutputRegisters(uint8_t* registerSet) const {
    registerSet[kLedIndex] = GetValue(0x80 | kLedIndex);
}

QVStatus CQVFingerprintChipDellmarCx::QVDoSensorOpsReset() {
    qvtrace::sensor.text(QV_TRACE_STATE, "QVDoSensorOpsReset = ");
    return InOrder([&] { return ClearBits(kCommandRegister, kOpsResetBit); },
                   [&] { return SetBits(kCommandRegister, kOpsResetBit); },
                   [&] { return ClearBits(kCommandRegister, kOpsResetBit); });
}

QVStatus CQVFingerprintChipDellmarCx::QueueSensorOpsReset(QVRegisterWriteBatch& batch) {
    return QVQueueSetBits(batch, kCommandRegister, kOpsResetBit);
}

QVStatus CQVFingerprintChipDellmarCx::QVEnableImage() {
    qvtrace::sensor.text(QV_TRACE_INFO, "QVEnableImage");
    if (!SetHistogramWindow(0, 7, -1, -1)) return QV_COMM_ERROR;
    return ClearBits(kCommandRegister, kHistogramModeBits);
}

QVStatus CQVFingerprintChipDellmarCx::PulseDetect() { return qvcorvane::PulseDetect(*this); }

QVStatus CQVFingerprintChipDellmarCx::TriggerOneShot() {
    qvtrace::sensor.text(QV_TRACE_STATE, "TriggerOneShot");
    return InOrder([&] { return ClearBits(kControlRegister, kReadRequestBit); },
                   [&] { return SetBits(kControlRegister, kOneShotBit); },
                   [&] { return ClearBits(kControlRegister, kOneShotBit); });
}

QVStatus CQVFingerprintChipDellmarCx::SetupFoilImage1() { return SetPhase(GetFrequency(false) == 1 ? 8 : 65); }
QVStatus CQVFingerprintChipDellmarCx::SetupFoilImage2() { return SetPhase(GetFrequency(false) == 1 ? 120 : 49); }

int CQVFingerprintChipDellmarCx::SetupHistogramMode() {
    if (SetBits(kCommandRegister, kHistogramModeBits) != QV_OK) return 0;
    return SetHistogramWindow(2, 5, -1, -1);
}

int CQVFingerprintChipDellmarCx::SetHistogramControlBit(bool on) {
    const QVStatus status = on ? SetBits(kHistogramControlRegister, m_desc.histogramControlBit)
                               : ClearBits(kHistogramControlRegister, m_desc.histogramControlBit);
    return status == QV_OK;
}

int CQVFingerprintChipDellmarCx::SetHistogramWindow(int top, int bottom, int /*left*/, int /*right*/) {
    const uint8_t topRow = top < 0 ? m_desc.windowTopDefault : uint8_t(top & kWindowRowMask);
    const uint8_t bottomRow = bottom < 0 ? m_desc.windowBottomDefault : uint8_t(bottom & kWindowRowMask);
    const uint8_t rows = uint8_t(topRow | bottomRow << kWindowBottomShift);
    const uint8_t kept = GetValue(kWindowRegister) & uint8_t(~(kWindowRowMask | kWindowRowMask << kWindowBottomShift));
    return QVSetValue(kWindowRegister, uint8_t(kept | rows)) == QV_OK;
}

uint8_t CQVFingerprintChipDellmarCx::GetHistogramWindowTop() const {
    return GetValue(kWindowRegister) & kWindowRowMask;
}

uint8_t CQVFingerprintChipDellmarCx::GetHistogramWindowBottom() const {
    return GetValue(kWindowRegister) >> kWindowBottomShift & kWindowRowMask;
}

uint8_t CQVFingerprintChipDellmarCx::GetHistogramWindowLeft() const { return m_desc.windowLeftDefault; }
uint8_t CQVFingerprintChipDellmarCx::GetHistogramWindowRight() const { return m_desc.windowRightDefault; }

bool CQVFingerprintChipDellmarCx::IsRegisterBlockConfigured(std::span<uint8_t> block) const {
    DropDetectPulse(block);
    return CQVBaseFingerprintChip::IsRegisterBlockConfigured(block);
}

QVStatus CQVFingerprintChipDellmarCx::SetupContactAreaMode() {
    // In this order, each through its setter: a frequency that changes
    // first sets the default phase of the new code.
    return InOrder([&] { return SetPhase(17); }, [&] { return SetDrive(3); }, [&] { return SetFrequency(2); },
                   [&] { return SetGain1(3); }, [&] { return SetGain2(3); }, [&] { return SetOffset(15); },
                   [&] { return SetRefHigh(3); }, [&] { return SetRefLow(3); }, [&] { return SetZ(0); });
}
