// The finger's contact region on small drawn images, and the block map the
// chip makes of it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "chip_fixture.h"
#include "device/chips/chip_tables.h"

namespace {

using chiptest::ChipPlessorTest;

// One character per 4 x 4 block: '#' a touched block, '.' white.
std::vector<uint8_t> Draw(const std::vector<std::string>& rows) {
    const std::size_t width = rows[0].size() * 4;
    std::vector<uint8_t> pixels(width * rows.size() * 4, 255);
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            if (rows[r][c] == '#')
                for (std::size_t y = 0; y < 4; ++y)
                    for (std::size_t x = 0; x < 4; ++x) pixels[(r * 4 + y) * width + c * 4 + x] = 60;
    return pixels;
}

std::string MapText(const std::vector<uint8_t>& map, std::size_t columns) {
    std::string out;
    for (std::size_t i = 0; i < map.size(); ++i) {
        out += map[i] ? '1' : '0';
        if ((i + 1) % columns == 0) out += '/';
    }
    return out;
}

TEST(ChipContactRegionTest, ContactFoundFromBothSides) {
    struct Case {
        std::vector<std::string> image;
        std::string map;
        uint32_t percent;
    };
    const Case cases[] = {
        {{"....", "....", "....", "...."}, "0000/0000/0000/0000/", 0},
        {{"####", "####", "####", "####"}, "1111/1111/1111/1111/", 100},
        {{"....", ".##.", ".##.", "...."}, "0000/0110/0110/0000/", 25},
        // A ring: its white middle is inside the contact area.
        {{"######", "#....#", "#....#", "######"}, "111111/111111/111111/111111/", 100},
        // Rows below a find never look further in than it did.
        {{"..#...", "......", "#....#", "......"}, "001000/000000/111111/011100/", 41},
        {{"....#.", "#.....", "......"}, "000010/111000/011000/", 33},
    };
    for (const Case& c : cases) {
        const uint32_t columns = uint32_t(c.image[0].size());
        const uint32_t rows = uint32_t(c.image.size());
        std::vector<uint8_t> map(columns * rows, 1);
        const auto pixels = Draw(c.image);
        EXPECT_EQ(QVContactRegionOf(pixels, map, columns * 4, rows * 4, 4), c.percent) << c.map;
        EXPECT_EQ(MapText(map, columns), c.map);
    }
}

TEST(ChipContactRegionTest, AQuarterOfTheBlockIsContent) {
    std::vector<uint8_t> pixels(16, 255);
    std::vector<uint8_t> map(1, 1);
    for (int i = 0; i < 3; ++i) pixels[i] = 0;
    EXPECT_EQ(QVContactRegionOf(pixels, map, 4, 4, 4), 0u);
    map[0] = 1;
    pixels[15] = 254;
    EXPECT_EQ(QVContactRegionOf(pixels, map, 4, 4, 4), 100u);
}

TEST(ChipContactRegionTest, BadSizesGiveNoContact) {
    std::vector<uint8_t> pixels(64, 0);
    std::vector<uint8_t> map(4, 1);
    EXPECT_EQ(QVContactRegionOf(pixels, map, 8, 8, 0), 0u);
    EXPECT_EQ(QVContactRegionOf(pixels, map, 16, 8, 4), 0u);  // more pixels than given
    EXPECT_EQ(QVContactRegionOf(pixels, std::span(map).first(3), 8, 8, 4), 0u);
    EXPECT_EQ(QVContactRegionOf(pixels, map, 3, 3, 4), 0u);
}

TEST_F(ChipPlessorTest, BlockMapForcesTheMiddleSquareBelowTheMinimum) {
    // 96 x 96 is 24 x 24 blocks. A band of columns 2-10 over every row, one
    // column wider in the top `wideRows` rows: 216 + wideRows of 576 blocks.
    struct Case {
        uint32_t wideRows, minimum;
        uint8_t state;
        bool forced;
    };
    const Case cases[] = {
        {15, 40, 1, false},  // 231 blocks: 40 %
        {9, 40, 0, true},    // 225 blocks: 39 %
        {9, 39, 1, false},
    };
    for (const Case& c : cases) {
        auto item = std::make_unique<QVImageItem>();
        std::fill(std::begin(item->pixels), std::end(item->pixels), uint8_t{255});
        for (uint32_t r = 0; r < 24; ++r) {
            const uint32_t last = r < c.wideRows ? 11 : 10;
            for (uint32_t col = 2; col <= last; ++col)
                for (uint32_t y = 0; y < 4; ++y)
                    for (uint32_t x = 0; x < 4; ++x) item->pixels[(r * 4 + y) * 96 + col * 4 + x] = 0;
        }
        ASSERT_EQ(chip->ComputeBlockMap(item.get(), c.minimum), 1);
        EXPECT_EQ(chip->GetBlockMapState(), c.state) << c.wideRows << " " << c.minimum;
        const auto map = chip->blockMap();
        ASSERT_EQ(map.size(), 576u);
        EXPECT_EQ(map[4 * 24 + 4], 1);
        EXPECT_EQ(map[19 * 24 + 19], c.forced ? 1 : 0);  // the square's last block
        EXPECT_EQ(map[20 * 24 + 19], 0);
        EXPECT_EQ(map[19 * 24 + 20], 0);
        EXPECT_EQ(map[3 * 24 + 1], 0);

        auto out = std::make_unique<QVImageItem>();
        std::fill(std::begin(out->blockMap), std::end(out->blockMap), uint8_t{7});
        chip->CopyBlockMap(*out);
        EXPECT_EQ(out->blockMapState, c.state);
        EXPECT_TRUE(std::equal(map.begin(), map.end(), out->blockMap));
        EXPECT_EQ(out->blockMap[576], 7);  // nothing past the chip's map
    }

    ASSERT_EQ(chip->ComputeBlockMap(nullptr, 40), 1);
    EXPECT_EQ(chip->GetBlockMapState(), 0);
    for (uint8_t v : chip->blockMap()) ASSERT_EQ(v, 0);
}

}  // namespace
