#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ofmatch/composite_blob.h"

namespace {

using Bytes = std::vector<uint8_t>;

int32_t Pack(Bytes map, int32_t rows, int32_t columns, Bytes* out) {
    out->assign(map.size() + 4, 0xEE);
    MapCursor cursor{out->data(), out->size(), 0};
    const int32_t stored = PackOrientationMap(map.data(), &cursor, 0, rows, columns);
    EXPECT_EQ(cursor.position, static_cast<size_t>(stored < 0 ? 0 : stored));
    out->resize(stored < 0 ? 0 : static_cast<size_t>(stored));
    return stored;
}

// Unpacks exactly the stored bytes from a heap copy of that size.
int32_t Unpack(const Bytes& stored, int32_t rows, int32_t columns, Bytes* map) {
    Bytes copy(stored);
    map->assign(static_cast<size_t>(rows * columns), 0);
    MapCursor cursor{copy.data(), copy.size(), 0};
    return PackOrientationMap(map->data(), &cursor, static_cast<int32_t>(stored.size()), rows, columns);
}

struct PackCase {
    std::string name;
    int32_t rows;
    int32_t columns;
    Bytes map;
    Bytes stored;  // worked out by hand from the prediction rules
};

class CompositeMapPacking : public testing::TestWithParam<PackCase> {};

TEST_P(CompositeMapPacking, PacksToTheWorkedBytesAndBack) {
    const PackCase& c = GetParam();
    Bytes stored, map;
    EXPECT_EQ(Pack(c.map, c.rows, c.columns, &stored), static_cast<int32_t>(c.stored.size()));
    EXPECT_EQ(stored, c.stored);
    EXPECT_EQ(Unpack(c.stored, c.rows, c.columns, &map), static_cast<int32_t>(c.stored.size()));
    EXPECT_EQ(map, c.map);
}

INSTANTIATE_TEST_SUITE_P(
    Maps, CompositeMapPacking,
    testing::Values(
        // Prediction 0 everywhere, residual 0: half a byte per block.
        PackCase{"ZerosEven", 4, 4, Bytes(16, 0), Bytes(8, 0)},
        // An odd nibble count ends in a byte with the pad nibble 1.
        PackCase{"ZerosOdd", 3, 3, Bytes(9, 0), Bytes{0, 0, 0, 0, 0x01}},
        // Along a row: the left byte, then the line through the two before.
        PackCase{"RowRamp", 1, 4, Bytes{10, 12, 14, 16}, Bytes{0x80, 0xA2, 0x00}},
        // 250 is the short residual -6, and 2 x 254 - 252 wraps to 0.
        PackCase{"RowWraps", 1, 4, Bytes{250, 252, 254, 0}, Bytes{0xA2, 0x00}},
        // Down the first column: the byte above, then the line through the
        // two above.
        PackCase{"ColumnRamp", 6, 1, Bytes{100, 110, 120, 130, 140, 150}, Bytes{0x86, 0x48, 0x0A, 0x00, 0x00}},
        // Residuals of +7 and -7 are one nibble, and a zero left byte
        // predicts 0.
        PackCase{"ShortPlusSeven", 1, 4, Bytes{0, 7, 0, 0}, Bytes{0x07, 0x90}},
        PackCase{"ShortMinusSeven", 1, 4, Bytes{0, 249, 0, 0}, Bytes{0x09, 0x70}},
        // +8 and -8 need the escape, and then packing saves nothing: raw.
        PackCase{"EscapedPlusEightRaw", 1, 4, Bytes{0, 8, 0, 0}, Bytes{0, 8, 0, 0}},
        PackCase{"EscapedMinusEightRaw", 1, 4, Bytes{0, 248, 0, 0}, Bytes{0, 248, 0, 0}},
        // The slope of the row above: ((17 - 20) + (17 - 17)) / 2 truncates
        // to -1; the last column falls back to the line along the row.
        // Three escapes in a 3 x 3 map take 15 of its 18 nibbles: 8 bytes.
        PackCase{"SlopeAndBudgetEdge", 3, 3, Bytes{20, 17, 17, 30, 29, 40, 40, 45, 50},
                 Bytes{0x81, 0x4D, 0x38, 0x0A, 0x08, 0x0C, 0x00, 0x01}},
        // A fourth escape would take 17 nibbles: stored raw.
        PackCase{"FourEscapesRaw", 3, 3, Bytes{20, 17, 17, 30, 29, 40, 40, 45, 90},
                 Bytes{20, 17, 17, 30, 29, 40, 40, 45, 90}}),
    [](const testing::TestParamInfo<PackCase>& info) { return info.param.name; });

TEST(CompositeMapPacker, RandomBytesAreStoredRawAndEveryMapRoundTrips) {
    std::mt19937 rng(7);
    Bytes random(32 * 32);
    for (auto& b : random) b = static_cast<uint8_t>(rng());
    Bytes stored, map;
    ASSERT_EQ(Pack(random, 32, 32, &stored), 32 * 32);
    EXPECT_EQ(stored, random);

    // Smooth fields with background: mostly short residuals, some escapes.
    for (int trial = 0; trial < 50; ++trial) {
        Bytes smooth(32 * 32);
        const int a = static_cast<int>(rng() % 256), dx = static_cast<int>(rng() % 9), dy = static_cast<int>(rng() % 9);
        for (int r = 0; r < 32; ++r)
            for (int c = 0; c < 32; ++c) {
                const bool background = (r - 16) * (r - 16) + (c - 16) * (c - 16) > 14 * 14;
                smooth[static_cast<size_t>(r * 32 + c)] =
                    background ? 0 : static_cast<uint8_t>(1 + (a + dx * c + dy * r + static_cast<int>(rng() % 3)) % 255);
            }
        const int32_t length = Pack(smooth, 32, 32, &stored);
        ASSERT_GT(length, 0);
        EXPECT_LT(length, 32 * 32);
        ASSERT_EQ(Unpack(stored, 32, 32, &map), length);
        EXPECT_EQ(map, smooth) << "trial " << trial;
    }
}

TEST(CompositeMapPacker, RefusesShortBuffersAndStreamsThatDoNotDecodeToTheMap) {
    Bytes map(16, 0), out(7), packed = {0, 0, 0, 0, 0, 0, 0, 0};
    MapCursor small{out.data(), out.size(), 0};
    EXPECT_EQ(PackOrientationMap(map.data(), &small, 0, 4, 4), -1);
    EXPECT_EQ(small.position, 0u);

    Bytes decoded;
    const struct {
        const char* name;
        Bytes stored;
    } bad[] = {
        {"one byte short of the blocks", Bytes(7, 0)},
        {"a byte beyond the blocks", Bytes(9, 0)},  // 9 of 16 is neither packed exactly nor raw
        {"escape cut off at the end", Bytes{0, 0, 0, 0, 0, 0, 0, 0x08}},
    };
    for (const auto& b : bad) EXPECT_EQ(Unpack(b.stored, 4, 4, &decoded), -1) << b.name;

    // The stored length must be inside the buffer and the map.
    MapCursor cursor{packed.data(), packed.size(), 0};
    EXPECT_EQ(PackOrientationMap(map.data(), &cursor, 9, 4, 4), -1);
    EXPECT_EQ(PackOrientationMap(map.data(), &cursor, 17, 4, 4), -1);
    EXPECT_EQ(cursor.position, 0u);
}

}  // namespace
