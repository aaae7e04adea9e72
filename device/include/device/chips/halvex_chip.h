#pragma once
// The Halvex chip (Brenmoor): 57 or 60 registers, 128 x 128 pixels at 500
// dpi or 64 x 64 at 250 dpi, 4-bit pixels, 16-bin histograms with a
// multi-row form, and a combined image-and-histogram mode. Chip types
// 0xAD010A00 (57 registers) and 0xAD010B00 (60 registers).
#include "device/chips/base_chip.h"

namespace qvhalvex {

// The register count and the image geometry follow the chip that answers
// and the resolution it is set to, so each chip keeps its own copy of the
// family's description; it is constructed before the shared chip that
// reads it.
struct DescriptionCopy {
    mutable QVChipDescription own;
};

}  // namespace qvhalvex

class CQVFingerprintChipHalvex : private qvhalvex::DescriptionCopy, public CQVBaseFingerprintChip {
public:
    CQVFingerprintChipHalvex(const QVChipBlockView& block, CQVSharedHeap* heap);

    bool IsSameChip(std::span<const uint8_t> block) const override;
    // 60 when the chip id reads above 68, else 57; the answer becomes the
    // count the chip writes and stores by.
    uint32_t GetRegisterCount() const override;
    uint16_t GetImageWidth() const override;
    uint16_t GetImageHeight() const override;
    uint16_t GetResolution() const override;
    int SetResolution(uint16_t dpi) override;
    QVStatus QVDoSensorOpsReset() override;
    QVStatus QueueSensorOpsReset(QVRegisterWriteBatch& batch) override;
    QVStatus QVEnableImage() override;
    QVStatus TriggerOneShot() override;
    int SetupHistogramMode() override;
    uint16_t GetRegisterBlockSize() const override;
    uint16_t GetHistogramBlockSize() const override;
    uint16_t GetImageBlockSize() const override;
    uint16_t GetImageHistogramBlockSize() const override;
    bool IsRegisterBlockConfigured(std::span<uint8_t> block) const override;
    uint8_t GetPacketRows() const override;
    uint8_t GetNominalFrequency() const override;
    QVStatus SetPhase(uint8_t value) override;
    QVStatus PrepareRegSnapShot() override;
    QVStatus PrepareDutyCyclePoll() override;
    // Single-row: the position after the 16 bins. Multi-row: the rows
    // decoded, each row's own counts into the item's per-row table.
    std::size_t ParseHistogram(QVImageItem& item, std::span<const uint8_t> histogram) const override;
    QVStatus SetupContactAreaMode() override;

protected:
    void QVKeepOutputRegisters(uint8_t* registerSet) const override;
    uint16_t QVDefaultHistogramRateTarget() const override { return 29; }

private:
    bool lowResolution() const;
    bool multiRowHistogram() const;
};

// The family's constant data (60 registers, 500 dpi).
const QVChipDescription& QVHalvexDescription();
