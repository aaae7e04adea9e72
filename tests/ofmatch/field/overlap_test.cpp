#include <gtest/gtest.h>

#include "field_maps.h"

namespace {

using fieldtest::Field;

// A full 32 x 32 field laid on itself: translations round to whole blocks
// halves upward; a quarter turn of an even-sized map pushes one probe row
// off the reference.
TEST(OverlapCounts, FullFieldOnItself) {
    struct Case {
        Pose alignment;
        int32_t uncovered;
        BlockRect rect;
    };
    const Case cases[] = {
        {{0, 0, 0}, 0, {0, 0, 31, 31}},
        {{0, 1, 0}, 0, {0, 0, 31, 31}},
        {{0, 2, 0}, 32, {0, 0, 30, 31}},
        {{0, -2, 0}, 0, {0, 0, 31, 31}},
        {{0, -3, 0}, 32, {1, 0, 31, 31}},
        {{0, 4, 8}, 32 + 64 - 2, {0, 0, 30, 29}},
        {{128, 0, 0}, 32, {0, 1, 31, 31}},
        {{0, 200, 0}, 32 * 32, {0, 0, -1, -1}},
    };
    for (const Case& k : cases) {
        Field a(32, 32, [](int, int) { return 90; });
        Field b(32, 32, [](int, int) { return 90; });
        int32_t counts[2] = {-1, -1};
        BlockRect rect;
        OverlapCounts(FieldPair{&a.field, &b.field}, k.alignment, 0, &rect, counts);
        const char* label = "";
        EXPECT_EQ(counts[0], k.uncovered) << k.alignment.rotation << " " << k.alignment.x << " " << k.alignment.y << label;
        EXPECT_EQ(counts[1], 32 * 32 - k.uncovered);
        EXPECT_EQ(rect.left, k.rect.left);
        EXPECT_EQ(rect.top, k.rect.top);
        EXPECT_EQ(rect.right, k.rect.right);
        EXPECT_EQ(rect.bottom, k.rect.bottom);
    }
}

TEST(OverlapCounts, EraseClearsExactlyTheCoveredProbeBlocks) {
    // Reference foreground: left half. Probe: everything.
    Field a(16, 16, [](int, int c) { return c < 8 ? 30 : 0; });
    Field b(16, 16, [](int r, int c) { return 1 + (r * 16 + c) % 200; });
    int32_t counts[2];
    BlockRect rect;
    OverlapCounts(FieldPair{&a.field, &b.field}, Pose{0, 0, 0}, 1, &rect, counts);
    EXPECT_EQ(counts[1], 128);
    EXPECT_EQ(counts[0], 128);
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c)
            EXPECT_EQ(b.field.angles.cells[r * 16 + c] == 0, c < 8) << r << "," << c;
}

}  // namespace
