#include <gtest/gtest.h>

#include <cmath>

#include "ofmatch/fixedpoint.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Case {
    int32_t a;
    int32_t b;
    int32_t expected;
};

TEST(FixedPoint, EdgeValues) {
    for (const Case& c : std::initializer_list<Case>{{0, 0, 0}, {128, 0, 128}, {256, 0, 0}, {384, 0, -128}, {-128, 0, -128}})
        EXPECT_EQ(FixedSin(c.a), c.expected) << "sin " << c.a;
    EXPECT_EQ(FixedCos(0), 128);
    for (const Case& c : std::initializer_list<Case>{{0, 0, 0}, {0, -5, 256}, {5, 5, 64}, {-5, 5, 448}, {-5, -5, 320}})
        EXPECT_EQ(FixedAtan2(static_cast<int16_t>(c.a), static_cast<int16_t>(c.b)), c.expected)
            << "atan2 " << c.a << "," << c.b;
    EXPECT_EQ(FixedHypot(3, 4), 5);
    EXPECT_EQ(FixedHypot(0, 0), 0);
    for (const Case& c : std::initializer_list<Case>{{0, 0, 0}, {99, 0, 9}, {300000, 0, 511}, {-5, 0, 0}})
        EXPECT_EQ(IntSqrt(c.a), c.expected) << "sqrt " << c.a;
}

TEST(FixedPoint, SineAndCosineMatchTheRoundedReferenceForEveryAngle) {
    // Far outside the original domain too: arguments are reduced first.
    for (int32_t n = -4096; n <= 4096; ++n) {
        const double a = n * kPi / 256.0;
        ASSERT_EQ(FixedSin(n), std::lround(128 * std::sin(a))) << n;
        ASSERT_EQ(FixedCos(n), std::lround(128 * std::cos(a))) << n;
    }
}

TEST(FixedPoint, Atan2WithinOneUnitOfTheReference) {
    for (int32_t y = -300; y <= 300; ++y)
        for (int32_t x = -300; x <= 300; ++x) {
            if (x == 0 && y == 0) continue;
            const int32_t got = FixedAtan2(static_cast<int16_t>(y), static_cast<int16_t>(x));
            ASSERT_GE(got, 0);
            ASSERT_LT(got, 512);
            const int32_t want = static_cast<int32_t>(std::lround(std::atan2(y, x) * 256 / kPi) + 512) % 512;
            int32_t diff = std::abs(got - want);
            if (diff > 256) diff = 512 - diff;
            ASSERT_LE(diff, 1) << y << "," << x;
        }
    EXPECT_EQ(FixedAtan2(INT16_MIN, INT16_MIN), 320);
}

TEST(FixedPoint, HypotWithinOneOfTheFloorOfTheLength) {
    // The stated domain (shorter than 256) exactly as the 16-bit original,
    // and longer 16-bit vectors through the 32-bit square.
    for (int32_t a = 0; a < 256; ++a)
        for (int32_t b = 0; a * a + b * b < 65536; ++b) {
            const int32_t want = static_cast<int32_t>(std::floor(std::hypot(a, b)));
            const int32_t got = FixedHypot(static_cast<int16_t>(a), static_cast<int16_t>(-b));
            ASSERT_LE(std::abs(got - want), 1) << a << "," << b;
        }
    for (int32_t a = -32768; a < 32768; a += 97)
        for (int32_t b = -32768; b < 32768; b += 89) {
            const double want = std::hypot(a, b);
            const int32_t got = FixedHypot(static_cast<int16_t>(a), static_cast<int16_t>(b));
            ASSERT_LE(std::fabs(got - want), 1.0 + want / 64) << a << "," << b;
        }
}

TEST(FixedPoint, IntSqrtIsTheFloorUpToItsCap) {
    for (int32_t n = 0; n < (1 << 18); ++n) {
        const int32_t want = std::min<int32_t>(511, static_cast<int32_t>(std::floor(std::sqrt(double(n)))));
        ASSERT_EQ(IntSqrt(n), want) << n;
    }
    EXPECT_EQ(IntSqrt(INT32_MAX), 511);
}

TEST(FixedPoint, RoundingAndFolding) {
    const Case rounding[] = {{64, 128, 1},   {63, 128, 0},  {-64, 128, 0}, {-65, 128, -1},
                             {191, 128, 1},  {192, 128, 2}, {-191, 128, -1}, {-192, 128, -1}, {-193, 128, -2},
                             {5, 2, 3},      {-5, 2, -2},   {7, 3, 2},     {-7, 3, -2}, {-8, 3, -3}};
    for (const Case& c : rounding) EXPECT_EQ(RoundDivHalfUp(c.a, c.b), c.expected) << c.a << "/" << c.b;
    const Case awayFromZero[] = {{4, 8, 1}, {3, 8, 0}, {-4, 8, -1}, {-3, 8, 0}, {12, 8, 2}, {-12, 8, -2}, {-50, 100, -1}};
    for (const Case& c : awayFromZero) EXPECT_EQ(RoundDivHalfAway(c.a, c.b), c.expected) << c.a << "/" << c.b;
    const Case floors[] = {{7, 4, 1}, {-1, 4, -1}, {-4, 4, -1}, {-5, 4, -2}, {0, 4, 0}, {-7, 3, -3}};
    for (const Case& c : floors) EXPECT_EQ(FloorDiv(c.a, c.b), c.expected) << c.a << "/" << c.b;
    // Pixels in blocks: nearest (halves upward), floor and remainder.
    struct Blocks { int32_t pixels, nearest, floor, remainder; };
    const Blocks blocks[] = {{0, 0, 0, 0}, {2, 1, 0, 2}, {1, 0, 0, 1}, {-2, 0, -1, 2}, {-3, -1, -1, 1}, {-6, -1, -2, 2},
                             {-4, -1, -1, 0}, {9, 2, 2, 1}};
    for (const Blocks& b : blocks) {
        EXPECT_EQ(PixelsToBlocks(b.pixels), b.nearest) << b.pixels;
        EXPECT_EQ(FloorBlocks(b.pixels), b.floor) << b.pixels;
        EXPECT_EQ(BlockRemainder(b.pixels), b.remainder) << b.pixels;
    }
    const Case folding[] = {{256, 0, 256}, {-256, 0, 256}, {257, 0, -255}, {-255, 0, -255}, {512, 0, 0}, {1000, 0, -24}};
    for (const Case& c : folding) EXPECT_EQ(FoldTurnAngle(c.a), c.expected) << c.a;
}

TEST(FixedPoint, CurveLookup) {
    const int16_t curve[] = {10, 100, 20, 200, 40, 100};
    const Case cases[] = {{-5, 0, 100}, {10, 0, 100}, {15, 0, 150}, {11, 0, 110}, {20, 0, 200},
                          {30, 0, 151}, {31, 0, 146}, {39, 0, 106}, {40, 0, 100}, {99, 0, 100}};
    for (const Case& c : cases) {
        EXPECT_EQ(InterpolateCurve(c.a, curve, 3), c.expected) << c.a;
        EXPECT_EQ(InterpolateCurveClamped(c.a, curve, 3), c.expected) << c.a;
    }
    // Halves round up in magnitude of the step: (100 * 1 + 1) / 2 over a step of 2.
    const int16_t steep[] = {0, 0, 2, 1};
    EXPECT_EQ(InterpolateCurve(1, steep, 2), 1);
    const int16_t falling[] = {0, 0, 2, -1};
    EXPECT_EQ(InterpolateCurve(1, falling, 2), 0);
}

}  // namespace
