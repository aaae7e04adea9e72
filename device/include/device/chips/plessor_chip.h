#pragma once
// The Marrowin sensor on the Plessor core: 96 x 96 pixels at 250 dpi, 32
// registers, histogram mode, foil detection and the contact-area mode.
// Chip types 0xAC010A00 and 0xAC010B00.
#include "device/chips/base_chip.h"

class CQVFingerprintChipPlessorA0 : public CQVBaseFingerprintChip {
public:
    CQVFingerprintChipPlessorA0(const QVChipBlockView& block, CQVSharedHeap* heap);

    void QVSaveValue(uint8_t registerNumber, uint8_t value, bool fromChip) override;
    QVStatus QVSetValue(uint8_t registerNumber, uint8_t value) override;
    QVStatus QVDoSensorOpsReset() override;
    QVStatus QueueSensorOpsReset(QVRegisterWriteBatch& batch) override;
    QVStatus QVEnableImage() override;
    QVStatus TriggerOneShot() override;
    QVStatus SetupFoilImage2() override;
    QVStatus SetupFoilImage1() override;
    int SetupHistogramMode() override;
    bool IsRegisterBlockConfigured(std::span<uint8_t> block) const override;
    QVStatus SetupContactAreaMode() override;

protected:
    void QVKeepOutputRegisters(uint8_t* registerSet) const override;
};

// The family's constant data.
const QVChipDescription& QVPlessorDescription();
