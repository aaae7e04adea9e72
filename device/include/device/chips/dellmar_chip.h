#pragma once
// The Dellmar Cx chip: the Corvane register layout with phase and coarse
// adjustment, histogram mode, foil detection and the contact-area mode;
// 128 x 128 pixels at 250 dpi, 32 registers. Chip type 0xAF020C00, the
// revision in the low 4 bits.
#include "device/chips/base_chip.h"

class CQVFingerprintChipDellmarCx : public CQVBaseFingerprintChip {
public:
    CQVFingerprintChipDellmarCx(const QVChipBlockView& block, CQVSharedHeap* heap);

    QVStatus QVDoSensorOpsReset() override;
    QVStatus QueueSensorOpsReset(QVRegisterWriteBatch& batch) override;
    QVStatus QVEnableImage() override;
    QVStatus PulseDetect() override;
    QVStatus TriggerOneShot() override;
    QVStatus SetupFoilImage2() override;
    QVStatus SetupFoilImage1() override;
    int SetupHistogramMode() override;
    int SetHistogramControlBit(bool on) override;
    // Top and bottom share one register; the columns are always all of them.
    int SetHistogramWindow(int top, int bottom, int left, int right) override;
    uint8_t GetHistogramWindowTop() const override;
    uint8_t GetHistogramWindowBottom() const override;
    uint8_t GetHistogramWindowLeft() const override;
    uint8_t GetHistogramWindowRight() const override;
    bool IsRegisterBlockConfigured(std::span<uint8_t> block) const override;
    QVStatus SetupContactAreaMode() override;

protected:
    void QVKeepOutputRegisters(uint8_t* registerSet) const override;
};

// The family's constant data.
const QVChipDescription& QVDellmarDescription();
