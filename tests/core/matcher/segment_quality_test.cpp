#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "matcher/segment_quality.h"

namespace {

class MapSegmenter final : public IQVImageSegmenter {
public:
    MapSegmenter(std::vector<uint8_t> map, int16_t background) : m_map(std::move(map)), m_background(background) {}
    int32_t CoreX() const override { return 0; }
    int32_t CoreY() const override { return 0; }
    int16_t CoreResult() const override { return 0; }
    int16_t BackgroundPercent() const override { return m_background; }
    int16_t BackgroundPercentCopy() const override { return m_background; }
    int16_t Coverage() const override { return 0; }
    const uint8_t* ForegroundMap() const override { return m_map.empty() ? nullptr : m_map.data(); }
    void WhitenOutsideFinger(QVImageItem&) const override {}

private:
    std::vector<uint8_t> m_map;
    int16_t m_background;
};

std::unique_ptr<QVImageItem> qualityItem(uint16_t side) {
    auto item = std::make_unique<QVImageItem>();
    item->pixelOffset = kQVImagePixelOffset;
    item->columns = item->rows = side;
    return item;
}

// A map of `blocks` entries whose first `inside` are in the finger (values
// other than 1 count too).
std::vector<uint8_t> mapOf(std::size_t blocks, std::size_t inside) {
    std::vector<uint8_t> map(blocks, 0);
    for (std::size_t i = 0; i < inside; ++i) map[i] = static_cast<uint8_t>(1 + i % 200);
    return map;
}

TEST(SegmentQuality, ShareOfFingerBlocksAndOfGoodBlocks) {
    const struct {
        uint16_t side;
        std::size_t inside;
        int16_t background;
        uint16_t quality, content;
    } cases[] = {
        {96, 576, 0, 100, 100}, {96, 575, 12, 99, 88},  // 575 of 576 blocks: 99.8 truncated
        {128, 512, 40, 50, 60}, {128, 0, 100, 0, 0},
    };
    for (const auto& c : cases) {
        const auto item = qualityItem(c.side);
        const MapSegmenter segmenter(mapOf(std::size_t{c.side} * c.side / 16, c.inside), c.background);
        QVImageQuality quality{};
        ASSERT_EQ(QVSegmentImageQuality(item.get(), &segmenter, &quality), QV_OK);
        EXPECT_EQ(quality.quality, c.quality) << c.side << " " << c.inside;
        EXPECT_EQ(quality.content, c.content) << c.side << " " << c.inside;
    }
}

TEST(SegmentQuality, NothingToRateIsNullPointerAndZero) {
    const auto item = qualityItem(96);
    const MapSegmenter segmenter(mapOf(576, 576), 0);
    const MapSegmenter unanalysed({}, 0);
    QVImageQuality quality{7, 7};
    EXPECT_EQ(QVSegmentImageQuality(nullptr, &segmenter, &quality), QV_NULL_POINTER);
    EXPECT_EQ(quality.quality, 0);
    quality = {7, 7};
    EXPECT_EQ(QVSegmentImageQuality(item.get(), nullptr, &quality), QV_NULL_POINTER);
    EXPECT_EQ(quality.content, 0);
    EXPECT_EQ(QVSegmentImageQuality(item.get(), &unanalysed, &quality), QV_NULL_POINTER);
    EXPECT_EQ(QVSegmentImageQuality(item.get(), &segmenter, nullptr), QV_NULL_POINTER);
}

}  // namespace
