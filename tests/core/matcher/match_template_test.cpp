#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "matcher/match_template.h"

namespace {

std::unique_ptr<QVImageItem> packingItem(uint16_t columns, uint16_t rows) {
    auto item = std::make_unique<QVImageItem>();
    std::memset(item.get(), 0, sizeof(QVImageItem));
    item->pixelOffset = kQVImagePixelOffset;
    item->columns = columns;
    item->rows = rows;
    item->resolutionDpi = 500;
    item->frameNumber = 0x01020304;
    for (std::size_t i = 0; i < std::size_t{columns} * rows; ++i) item->pixels[i] = static_cast<uint8_t>(i * 7);
    return item;
}

TEST(MatchTemplate, PixelNibbles) {
    const struct {
        uint8_t pixel, nibble;
    } cases[] = {{0, 0x0}, {7, 0x0}, {8, 0x1}, {23, 0x1}, {24, 0x2}, {231, 0xE}, {232, 0xF}, {247, 0xF}, {255, 0xF}};
    for (const auto& c : cases) EXPECT_EQ(QVPackPixel(c.pixel), c.nibble) << int{c.pixel};
}

TEST(MatchTemplate, Lengths) {
    EXPECT_EQ(QVGetMatchTemplateLength(nullptr), 9888);
    EXPECT_EQ(QVGetMatchTemplateLength(packingItem(128, 128).get()), 9888);
    EXPECT_EQ(QVGetMatchTemplateLength(packingItem(96, 96).get()), 6304);
}

TEST(MatchTemplate, PacksHeaderAndPixelPairsAndUnpacksToMultiplesOf16) {
    auto item = packingItem(96, 96);
    item->pixels[0] = 231;
    item->pixels[1] = 232;
    item->pixels[2] = 8;
    item->pixels[3] = 255;
    std::vector<uint8_t> buffer(6304);
    QVTemplateTarget target{{0, 0, 0, 0, buffer.data()}, 6304};
    ASSERT_EQ(QVPackMatchTemplate(item.get(), 20, &target), QV_OK);
    EXPECT_EQ(target.descriptor.type, 20u);
    EXPECT_EQ(target.descriptor.length, 6304u);
    EXPECT_EQ(std::memcmp(buffer.data(), item.get(), kQVImagePixelOffset), 0);
    EXPECT_EQ(buffer[kQVImagePixelOffset], 0xEF);
    EXPECT_EQ(buffer[kQVImagePixelOffset + 1], 0x1F);

    auto back = std::make_unique<QVImageItem>();
    ASSERT_EQ(QVUnpackMatchTemplate(&target.descriptor, back.get()), QV_OK);
    EXPECT_EQ(back->frameNumber, item->frameNumber);
    EXPECT_EQ(back->columns, 96);
    EXPECT_EQ(back->pixels[0], 0xE0);
    EXPECT_EQ(back->pixels[1], 0xF0);
    for (std::size_t i = 0; i < 96 * 96; ++i) {
        ASSERT_EQ(back->pixels[i] % 16, 0) << i;
        // Every pixel comes back within half a step of itself, or as 0xF0 from the top band.
        const int original = item->pixels[i];
        ASSERT_TRUE(original >= 232 ? back->pixels[i] == 0xF0 : std::abs(back->pixels[i] - original) <= 8) << i;
    }
}

TEST(MatchTemplate, RefusesWhatDoesNotFitOrIsNotATemplate) {
    auto item = packingItem(128, 128);
    std::vector<uint8_t> buffer(9888, 0xAA);
    QVTemplateTarget small{{0, 0, 0, 0, buffer.data()}, 9887};
    EXPECT_EQ(QVPackMatchTemplate(item.get(), 0, &small), QV_BUFFER_TOO_SMALL);
    EXPECT_EQ(small.descriptor.length, 0u);
    EXPECT_EQ(buffer[0], 0xAA);
    QVTemplateTarget noBuffer{{0, 0, 0, 0, nullptr}, 9888};
    EXPECT_EQ(QVPackMatchTemplate(item.get(), 0, &noBuffer), QV_NULL_POINTER);
    item->pixelOffset = 1000;
    QVTemplateTarget fits{{0, 0, 0, 0, buffer.data()}, 9888};
    EXPECT_EQ(QVPackMatchTemplate(item.get(), 0, &fits), QV_BAD_ITEM_TYPE);
    item->pixelOffset = kQVImagePixelOffset;
    ASSERT_EQ(QVPackMatchTemplate(item.get(), 0, &fits), QV_OK);

    // A client's template whose header does not give its length rebuilds nothing.
    auto back = std::make_unique<QVImageItem>();
    back->columns = 7;
    const struct {
        uint32_t length;
        uint16_t columns;
    } bad[] = {{9887, 128}, {9889, 128}, {9888, 96}, {9888, 200}, {100, 128}};
    for (const auto& c : bad) {
        std::memcpy(buffer.data() + 4, &c.columns, 2);
        QVTemplateData t{0, c.length, 0, 0, buffer.data()};
        EXPECT_EQ(QVUnpackMatchTemplate(&t, back.get()), QV_FUNCTION_FAILED) << c.length << " " << c.columns;
    }
    EXPECT_EQ(back->columns, 7);
}

}  // namespace
