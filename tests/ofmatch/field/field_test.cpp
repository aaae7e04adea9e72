#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "field/tuning.h"
#include "field_maps.h"

namespace {

using fieldtest::Field;

TEST(OrientationField, RarityTableFollowsItsFormula) {
    EXPECT_EQ(ofm::kRarityWeight[0], 44);
    for (int k = 1; k <= 256; ++k)
        EXPECT_EQ(ofm::kRarityWeight[k], static_cast<int>(std::floor(8 * std::log(256.0 / k) + 0.5))) << k;
}

TEST(OrientationField, NegatesAnglesAndBoundsTheForeground) {
    // Foreground in columns 2..6 of rows 1..3 of a 10 x 6 map.
    auto angle = [](int r, int c) { return r >= 1 && r <= 3 && c >= 2 && c <= 6 ? 1 + 50 * (c - 2) : 0; };
    for (const int32_t dpi500 : {0, 1}) {
        Field f(10, 6, angle, dpi500);
        ASSERT_EQ(f.field.valid, 1);
        EXPECT_EQ(f.field.angles.cells[1 * 10 + 2], 255);  // 1 -> 255
        EXPECT_EQ(f.field.angles.cells[1 * 10 + 4], 155);  // 101 -> 155
        EXPECT_EQ(f.field.angles.cells[0], 0);
        EXPECT_EQ(f.field.box.left, 2);
        EXPECT_EQ(f.field.box.right, 6);
        EXPECT_EQ(f.field.box.top, 1);
        EXPECT_EQ(f.field.box.bottom, 3);
        std::vector<uint8_t> back(60);
        StoreOrientationField(&f.field, back.data());
        EXPECT_EQ(back, f.cells);
    }
    OrientationField tooLarge;
    std::vector<uint8_t> cells(37 * 4, 9);
    const OrientationMap wide{37, 4, cells.data(), 37 * 4};
    EXPECT_EQ(BuildOrientationField(&wide, 0, &tooLarge), -128);
    EXPECT_EQ(tooLarge.angles.cells, nullptr);
}

TEST(OrientationField, RoughnessOfKnownFields) {
    struct Case {
        const char* name;
        int side;
        std::function<int(int, int)> angle;
        int32_t roughness;
    };
    const Case cases[] = {
        // The figure rounds up: a straight field is 1, not 0.
        {"straight", 10, [](int, int) { return 77; }, 1},
        // Vertical ridges wobbling by 4 in a checkerboard: the smoothed field
        // is exactly vertical, so each of the 64 inner cells is 4 off:
        // (10000 x 16 x 64 + 63) / 63.
        {"checkerboard", 10, [](int r, int c) { return (r + c) % 2 ? 132 : 124; }, 162540},
        // Steps above 8 are not sampled; without samples the figure is unknown.
        {"coarse checkerboard", 10, [](int r, int c) { return (r + c) % 2 ? 148 : 108; }, kRoughnessUnknown},
        {"too small", 4, [](int, int) { return 77; }, kRoughnessUnknown},
    };
    for (const Case& k : cases) {
        Field f(k.side, k.side, k.angle);
        OrientationHistogram h;
        ASSERT_EQ(ComputeOrientationHistogram(&f.field, &h), 0);
        EXPECT_EQ(h.roughness, k.roughness) << k.name;
        EXPECT_EQ(h.cells, k.side * k.side);
        EXPECT_EQ(h.total + h.background, h.cells);
    }
}

TEST(OrientationField, ChangeAndRarityOfARow) {
    // One row: a sharp turn between the first two blocks, then background,
    // then a straight run. Without full windows nothing is smoothed, so no
    // block has a change to read and all nine share the first bin:
    // T[128 x 9/9] = T[128].
    const std::vector<int> row = {10, 150, 0, 50, 50, 50, 50, 50, 50, 50};
    Field f(10, 1, [&](int, int c) { return row[c]; });
    ASSERT_EQ(EnsureFieldWeightMap(&f.field), 0);
    for (int c = 0; c < 10; ++c) {
        EXPECT_EQ(f.field.changeMap.cells[c], 0) << c;
        EXPECT_EQ(f.field.weightMap.cells[c], row[c] == 0 ? 0 : 6) << c;
    }
}

TEST(OrientationField, ChangeAlongARampIsHalfTheStepAcrossTheBlock) {
    // Directions turning by 4 per column: the smoothed field follows the
    // ramp, the change is |a(c+1) - a(c-1)| / 2 = 4 inside and the one-sided
    // step 4 next to the outer ring, which smoothing leaves empty and which
    // therefore has no change; nothing changes vertically.
    Field f(20, 12, [](int, int c) { return 20 + 4 * c; });
    ASSERT_EQ(EnsureFieldChangeMap(&f.field), 0);
    for (int r = 0; r < 12; ++r)
        for (int c = 0; c < 20; ++c) {
            const int v = f.field.changeMap.cells[r * 20 + c];
            if (r == 0 || c == 0 || r == 11 || c == 19) {
                EXPECT_EQ(v, 0) << r << "," << c;
                continue;
            }
            EXPECT_GE(v, 3) << r << "," << c;
            EXPECT_LE(v, 5) << r << "," << c;
        }
}

}  // namespace
