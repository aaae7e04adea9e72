#include <gtest/gtest.h>

#include <cstdlib>

#include "field_maps.h"
#include "ofmatch/register.h"
#include "ofmatch/status.h"

namespace {

using fieldtest::Field;

DisplacementField Rigid(Pose pose) { return DisplacementField{pose, 0, 0, {}, {}, {}, 1}; }

uint8_t At(const OrientationField& f, int column, int row) { return f.angles.cells[row * f.columns + column]; }

// The zero pose copies the rectangle.
TEST(TransformField, ZeroPoseCropsTheSource) {
    Field source(20, 16, [](int r, int c) { return (r * 20 + c) % 255 + 1; });
    const DisplacementField d = Rigid({0, 0, 0});
    const BlockRect rect{3, 2, 14, 9};
    OrientationField target{};
    int16_t size = 0;
    ASSERT_EQ(TransformField(&d, &rect, &size, nullptr, &source.field, &target), 0);
    ASSERT_EQ(target.columns, 12);
    ASSERT_EQ(target.rows, 8);
    EXPECT_EQ(size, 12);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 12; ++c) EXPECT_EQ(At(target, c, r), At(source.field, c + 3, r + 2));
    FreeOrientationField(&target);
}

// A quarter turn moves every block exactly: source (c, r) relative to the
// centre lands on (-r, c), and its angle turns by 128.
TEST(TransformField, QuarterTurnPermutesBlocksAndTurnsAngles) {
    Field source(16, 16, [](int r, int c) { return c < 12 && r > 2 ? 100 + c : 0; });
    const DisplacementField d = Rigid({128, 0, 0});
    const BlockRect rect{0, 0, 15, 15};
    OrientationField target{};
    int16_t size = 0;
    ASSERT_EQ(TransformField(&d, &rect, &size, nullptr, &source.field, &target), 0);
    ASSERT_EQ(size, 20);
    int foreground = 0;
    for (int r = 0; r < 20; ++r)
        for (int c = 0; c < 20; ++c) {
            const int u = c - 10, v = r - 10;
            // Target (u, v) shows source (v, -u) relative to the centre (8, 8).
            const int sc = v + 8, sr = -u + 8;
            const bool inside = sc >= 0 && sc < 16 && sr >= 0 && sr < 16;
            const uint8_t expected = inside && At(source.field, sc, sr) != 0 ? (At(source.field, sc, sr) + 128) % 256 : 0;
            EXPECT_EQ(At(target, c, r) != 0, expected != 0) << c << "," << r;
            // Interior blocks go through the doubled-angle blend, whose
            // arctangent may lose one unit.
            EXPECT_LE(std::abs(((At(target, c, r) - expected + 128) & 255) - 128), 1) << c << "," << r;
            foreground += expected != 0;
        }
    EXPECT_EQ(foreground, 12 * 13);
    FreeOrientationField(&target);
}

// A sub-block translation of 2 pixels shifts by half a block: on a smooth
// field every cell inside takes the blend of two neighbours.
TEST(TransformField, SubBlockShiftInterpolatesBetweenBlocks) {
    // Field angles (negated map angles) 40 + 2c.
    Field source(16, 16, [](int, int c) { return 256 - (40 + 2 * c); });
    const DisplacementField d = Rigid({0, 2, 0});
    const BlockRect rect{0, 0, 15, 15};
    OrientationField target{};
    int16_t size = 0;
    ASSERT_EQ(TransformField(&d, &rect, &size, nullptr, &source.field, &target), 0);
    ASSERT_EQ(size, 20);
    // Target (u, v) shows source x = u - 1/2 + 8: between columns c - 1 and c.
    for (int c = 4; c < 16; ++c) {
        const int sourceColumn = c - 10 + 8;
        const int angle = At(target, c, 10);
        EXPECT_NEAR(angle, 40 + 2 * sourceColumn - 1, 1) << c;
    }
    FreeOrientationField(&target);
}

// Cells outside the limit stay background, whatever the allocator left in
// the canvas.
TEST(TransformField, LimitLeavesTheRestEmpty) {
    Field source(16, 16, [](int, int) { return 50; });
    const DisplacementField d = Rigid({20, 0, 0});
    const BlockRect rect{0, 0, 15, 15};
    const BlockRect limit{-3, -2, 4, 1};
    OrientationField target{};
    int16_t size = 0;
    for (int pass = 0; pass < 3; ++pass) {
        ASSERT_EQ(TransformField(&d, &rect, &size, &limit, &source.field, &target), 0);
        for (int r = 0; r < target.rows; ++r)
            for (int c = 0; c < target.columns; ++c) {
                const int u = c - size / 2, v = r - size / 2;
                const bool in = u >= -3 && u <= 4 && v >= -2 && v <= 1;
                EXPECT_EQ(At(target, c, r) != 0, in) << u << "," << v;
            }
    }
    FreeOrientationField(&target);
    const BlockRect empty{5, 5, 4, 4};
    EXPECT_EQ(TransformField(&d, &empty, &size, nullptr, &source.field, &target), kOfmBadGeometry);
}

}  // namespace
