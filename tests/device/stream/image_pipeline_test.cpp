// The pipeline's item steps: set-up, rotation and the central histogram.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/sensor/control_record.h"
#include "device/image/image_pipeline.h"

namespace {

std::unique_ptr<QVImageItem> Numbered(uint16_t side) {
    auto item = std::make_unique<QVImageItem>();
    CQVImagePipeline::SetupItem(*item, {side, side, 250}, 0);
    for (std::size_t i = 0; i < std::size_t(side) * side; ++i) item->pixels[i] = uint8_t(i * 7 + i / side);
    return item;
}

TEST(ImagePipeline, SetupItemWritesTheHeaderAndFill) {
    auto item = std::make_unique<QVImageItem>();
    std::memset(item.get(), 0xAA, sizeof(QVImageItem));
    CQVImagePipeline::SetupItem(*item, {96, 96, 250}, 127);
    EXPECT_EQ(item->pixelOffset, kQVImagePixelOffset);
    EXPECT_EQ(item->columns, 96);
    EXPECT_EQ(item->rows, 96);
    EXPECT_EQ(item->itemType, QV_ITEM_RAW);
    EXPECT_EQ(item->resolutionDpi, 250);
    EXPECT_EQ(item->stabilityCode, 0);
    EXPECT_EQ(item->crc, 0u);
    EXPECT_EQ(item->pixels[0], 127);
    EXPECT_EQ(item->pixels[96 * 96 - 1], 127);
    EXPECT_EQ(item->pixels[96 * 96], 0xAA);  // beyond the image: left alone
    EXPECT_EQ(item->reserved13[0], 0xAA);    // reserved bytes are kept
}

TEST(ImagePipeline, RotationTable) {
    for (uint16_t side : {96, 128}) {
        const auto original = Numbered(side);
        const std::size_t n = side;
        const auto at = [&](const QVImageItem& item, std::size_t r, std::size_t c) { return item.pixels[r * n + c]; };

        auto turned = Numbered(side);
        CQVImagePipeline::Rotate(*turned, 90);
        // Clockwise: the top left corner goes to the top right.
        EXPECT_EQ(at(*turned, 0, n - 1), at(*original, 0, 0));
        EXPECT_EQ(at(*turned, 0, 0), at(*original, n - 1, 0));
        EXPECT_EQ(at(*turned, 5, 9), at(*original, n - 1 - 9, 5));
        CQVImagePipeline::Rotate(*turned, 270);
        EXPECT_EQ(0, std::memcmp(turned->pixels, original->pixels, n * n)) << side;

        auto half = Numbered(side);
        CQVImagePipeline::Rotate(*half, 180);
        EXPECT_EQ(at(*half, 0, 0), at(*original, n - 1, n - 1));
        EXPECT_EQ(at(*half, 3, 4), at(*original, n - 1 - 3, n - 1 - 4));

        auto four = Numbered(side);
        for (int i = 0; i < 4; ++i) CQVImagePipeline::Rotate(*four, 90);
        EXPECT_EQ(0, std::memcmp(four->pixels, original->pixels, n * n)) << side;

        auto other = Numbered(side);
        CQVImagePipeline::Rotate(*other, 45);
        CQVImagePipeline::Rotate(*other, 0);
        EXPECT_EQ(0, std::memcmp(other->pixels, original->pixels, n * n)) << side;
    }
}

TEST(ImagePipeline, QuarterTurnsLeaveNonSquareImagesAlone) {
    auto item = std::make_unique<QVImageItem>();
    CQVImagePipeline::SetupItem(*item, {64, 32, 250}, 0);
    for (std::size_t i = 0; i < 64 * 32; ++i) item->pixels[i] = uint8_t(i);
    std::vector<uint8_t> before(item->pixels, item->pixels + 64 * 32);
    CQVImagePipeline::Rotate(*item, 90);
    CQVImagePipeline::Rotate(*item, 270);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), item->pixels));
    CQVImagePipeline::Rotate(*item, 180);
    EXPECT_EQ(item->pixels[0], before.back());
}

TEST(ImagePipeline, CentralHistogramCountsTheMiddleOnly) {
    auto item = std::make_unique<QVImageItem>();
    CQVImagePipeline::SetupItem(*item, {96, 96, 250}, 255);  // white outside: bin 0
    std::fill(std::begin(item->histogram), std::end(item->histogram), uint16_t{999});
    // Inside rows and columns 16-79: columns by their grey band, the first
    // row black. The pixels just outside are black too and must not count.
    for (std::size_t r = 15; r <= 80; ++r)
        for (std::size_t c = 15; c <= 80; ++c) {
            const bool inside = r >= 16 && r <= 79 && c >= 16 && c <= 79;
            item->pixels[r * 96 + c] = !inside || r == 16 ? 0 : uint8_t(((c - 16) % 8) * 32 + 31);
        }
    CQVImagePipeline::CentralHistogram(*item);
    // Grey (k * 32 + 31) falls in bin 7 - k; 8 columns of each k per row, 63 rows.
    for (int bin = 0; bin < 7; ++bin) EXPECT_EQ(item->histogram[bin], 8 * 63) << bin;
    EXPECT_EQ(item->histogram[7], 8 * 63 + 64);
    for (int bin = 8; bin < 16; ++bin) EXPECT_EQ(item->histogram[bin], 0) << bin;
}

TEST(ImagePipeline, PassThroughTurnsTheRawFrameIntoTheOutput) {
    CQVImagePipeline pipeline({96, 96, 250});
    EXPECT_EQ(pipeline.buffer(QV_BUFFER_OUTPUT).pixels[0], kQVBufferFill);
    QVImageItem& raw = pipeline.buffer(QV_BUFFER_RAW);
    raw.pixels[0] = 1;
    raw.frameNumber = 41;
    QVControlRecord record{};
    pipeline.ProcessImage(90, 0x41, record, 41, nullptr, nullptr);
    const QVImageItem& out = pipeline.buffer(QV_BUFFER_OUTPUT);
    EXPECT_EQ(out.frameNumber, 41u);
    EXPECT_EQ(out.pixels[95], 1);
    EXPECT_EQ(raw.pixels[0], 1);
    pipeline.ResetBuffers();
    EXPECT_EQ(pipeline.buffer(QV_BUFFER_RAW).pixels[0], kQVBufferFill);
}

}  // namespace
