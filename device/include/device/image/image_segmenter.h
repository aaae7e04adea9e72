#pragma once
// CQVImageSegmenter: where the finger touches one image item. Built on an
// item, it finds the foreground blocks (4 x 4 pixels) from the block
// orientation field, locates the core, takes the finger's left and right
// extent on each row of blocks and grades the image: the share of
// background blocks inside the finger's extent (written into the item as
// well) and the share of the image the finger covers. It can whiten the item
// outside the finger.
//
// The operations manager builds one per frame it analyses, on its own
// thread, and drops it with the frame. An item whose geometry no chip has
// (sides not a multiple of 4, below 16 or above 128 pixels) is not analysed:
// the segmenter then reports no core, no finger and grades of 0, and leaves
// the item as it is; so does one whose work arrays cannot be allocated.
#include <cstdint>

#include "core/imageitem/image_item.h"
#include "core/ops/ops_parts.h"

class CQVImageSegmenter final : public IQVImageSegmenter {
public:
    // Analyses the item and writes its grade bytes (segmentation zero,
    // background percentage and its copy).
    explicit CQVImageSegmenter(QVImageItem& item);
    ~CQVImageSegmenter() override;
    CQVImageSegmenter(const CQVImageSegmenter&) = delete;
    CQVImageSegmenter& operator=(const CQVImageSegmenter&) = delete;

    // The core in pixels; 0 or less (and a core result of 0) when none.
    int32_t CoreX() const override { return m_coreX; }
    int32_t CoreY() const override { return m_coreY; }
    int16_t CoreResult() const override { return static_cast<int16_t>(m_coreResult); }
    int16_t BackgroundPercent() const override { return m_backgroundPercent; }
    int16_t BackgroundPercentCopy() const override { return m_backgroundPercentCopy; }
    int16_t Coverage() const override { return m_coveragePercent; }
    // Blocks across x blocks down bytes, row by row: 0 background, else the
    // block's smoothed consistency (at least 1). Null for an item not analysed.
    const uint8_t* ForegroundMap() const override { return m_pForegroundMap; }

    uint8_t BlocksAcross() const { return m_blocksAcross; }
    uint8_t BlocksDown() const { return m_blocksDown; }
    // Finger extent of a row of blocks, in blocks; an empty row has left
    // n / 2 and right n / 2 - 1.
    uint16_t LeftExtent(uint32_t blockRow) const;
    uint16_t RightExtent(uint32_t blockRow) const;

    // Sets the pixels outside the finger to 255 (white); those inside are
    // left as they are. Does nothing to an item of another geometry than
    // the one analysed.
    void WhitenOutsideFinger(QVImageItem& item) const override;

private:
    bool BuildForegroundMap(const QVImageItem& item);
    void GetContactPercent(QVImageItem& item);

    // Signed: a failed core search may leave -1, which must not read as a
    // position far to the right.
    int16_t m_coreX = 0;
    int16_t m_coreY = 0;
    int32_t m_coreResult = 0;
    int16_t m_backgroundPercent = 0;
    int16_t m_backgroundPercentCopy = 0;
    int16_t m_coveragePercent = 0;
    uint8_t m_blocksAcross = 0;
    uint8_t m_blocksDown = 0;
    uint8_t* m_pForegroundMap = nullptr;
    uint16_t* m_pLeftExtent = nullptr;
    uint16_t* m_pRightExtent = nullptr;
    uint16_t m_columns = 0;
    uint16_t m_rows = 0;
};
