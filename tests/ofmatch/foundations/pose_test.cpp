#include <gtest/gtest.h>

#include <cstdlib>

#include "ofmatch/pose.h"

namespace {

// Fixed-seed poses over the range the registration produces.
struct PoseSource {
    uint32_t state = 12345;
    int32_t Next(int32_t lo, int32_t hi) {
        state = state * 1103515245u + 12345u;
        return lo + static_cast<int32_t>((state >> 8) % static_cast<uint32_t>(hi - lo + 1));
    }
    Pose Any() {
        return Pose{static_cast<int16_t>(Next(-255, 256)), static_cast<int16_t>(Next(-200, 200)),
                    static_cast<int16_t>(Next(-200, 200))};
    }
};

TEST(Pose, InverseUndoesApplyWithinRounding) {
    PoseSource source;
    for (int i = 0; i < 2000; ++i) {
        const Pose p = source.Any();
        const int16_t x = static_cast<int16_t>(source.Next(-100, 100));
        const int16_t y = static_cast<int16_t>(source.Next(-100, 100));
        int16_t ax, ay, bx, by;
        PoseApply(p, x, y, &ax, &ay);
        PoseApply(PoseInverse(p), ax, ay, &bx, &by);
        // Each application rounds once; sines and cosines carry up to half a
        // unit in 128 each, which moves points of this range by up to 2.
        ASSERT_LE(std::abs(bx - x), 3) << i;
        ASSERT_LE(std::abs(by - y), 3) << i;

        const Pose z = PoseCompose(p, PoseInverse(p));
        ASSERT_EQ(z.rotation, 0);
        ASSERT_LE(std::abs(z.x), 3) << i;
        ASSERT_LE(std::abs(z.y), 3) << i;
    }
}

TEST(Pose, AlgebraCases) {
    const Pose quarter{128, 10, -4};
    int16_t x, y;
    PoseApply(quarter, 3, 1, &x, &y);  // rotate (3, 1) by +90 degrees: (-1, 3), then translate
    EXPECT_EQ(x, 9);
    EXPECT_EQ(y, -1);
    const Pose inv = PoseInverse(quarter);
    EXPECT_EQ(inv.rotation, -128);
    EXPECT_EQ(inv.x, 4);
    EXPECT_EQ(inv.y, 10);

    const Pose a{200, 1, 2}, b{100, 3, 4};
    const Pose sum = PoseAdd(a, b);
    EXPECT_EQ(sum.rotation, -212);
    EXPECT_EQ(PoseSubtract(a, b).rotation, 100);
    EXPECT_EQ(PoseSubtract(Pose{-200, 0, 0}, Pose{100, 0, 0}).rotation, 212);

    const Pose half = PoseScale(Pose{-3, 5, -5}, 1, 2);  // halves upward
    EXPECT_EQ(half.rotation, -1);
    EXPECT_EQ(half.x, 3);
    EXPECT_EQ(half.y, -2);
    const Pose folded = PoseScale(Pose{300, 0, 0}, 1, 1);
    EXPECT_EQ(folded.rotation, -212);

    EXPECT_TRUE(PoseIsZero(Pose{0, 0, 0}));
    Pose c = a;
    PoseClear(&c);
    EXPECT_TRUE(PoseIsZero(c));
    PoseCopy(&c, &b);
    EXPECT_EQ(c.x, 3);
}

}  // namespace
