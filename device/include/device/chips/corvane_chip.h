#pragma once
// The Corvane B2 chip: 128 x 128 pixels at 250 dpi, 32 registers, image
// mode only (no histogram, combined, foil or contact-area modes, no phase
// or coarse adjustment). Chip type 0xAF010B00, the revision in the low byte.
#include "device/chips/base_chip.h"

class CQVFingerprintChipCorvaneB2 : public CQVBaseFingerprintChip {
public:
    CQVFingerprintChipCorvaneB2(const QVChipBlockView& block, CQVSharedHeap* heap);

    // Every create leaves a detect threshold on the chip: a chip that reads
    // 0 gets 126, any other value is written back as it stands.
    QVStatus QVFingerprintChipCreate(CQVBaseCommIO* transport) override;
    QVStatus QVDoSensorMasterReset(bool reload) override;
    QVStatus QVDoSensorOpsReset() override;
    QVStatus QueueSensorOpsReset(QVRegisterWriteBatch& batch) override;
    QVStatus QVEnableImage() override;
    QVStatus PulseDetect() override;
    QVStatus TriggerOneShot() override;
    // The window is fixed and there is no histogram mode: the setters do
    // nothing and answer 0.
    int SetHistogramControlBit(bool on) override;
    int IsHistogramModeSet() const override;
    int SetHistogramWindow(int top, int bottom, int left, int right) override;
    uint8_t GetHistogramWindowTop() const override;
    uint8_t GetHistogramWindowBottom() const override;
    uint8_t GetHistogramWindowLeft() const override;
    uint8_t GetHistogramWindowRight() const override;
    bool IsRegisterBlockConfigured(std::span<uint8_t> block) const override;
    // Frequency and detect frequency are one code in two places: either
    // setter writes both.
    QVStatus SetFrequency(uint8_t code) override;
    QVStatus SetDetectFrequency(uint8_t code) override;
    QVStatus SetupContactAreaMode() override;

protected:
    void QVKeepOutputRegisters(uint8_t* registerSet) const override;

private:
    QVStatus rewriteDetectThreshold();
};

// The family's constant data.
const QVChipDescription& QVCorvaneDescription();
