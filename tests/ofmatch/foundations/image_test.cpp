#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ofmatch/image.h"
#include "ofmatch/status.h"

namespace {

// An image whose every pixel differs from its neighbours in a known way.
struct Owned {
    MatcherImage image;
    explicit Owned(int16_t w, int16_t h) { EXPECT_EQ(AllocMatcherImage(w, h, &image), kOfmOk); }
    ~Owned() { FreeMatcherImage(&image); }
    uint8_t& at(int r, int c) { return image.pixels[r * image.width + c]; }
};

void FillDistinct(Owned& o) {
    for (int r = 0; r < o.image.height; ++r)
        for (int c = 0; c < o.image.width; ++c) o.at(r, c) = static_cast<uint8_t>(1 + (r * 31 + c * 7) % 250);
}

TEST(RotateImage, QuarterTurnIsAnExactPermutation) {
    for (int16_t side : {int16_t{128}, int16_t{96}, int16_t{27}}) {
        Owned src(side, side), dst(side, side);
        FillDistinct(src);
        ASSERT_EQ(RotateImage(128, &src.image, &dst.image), kOfmOk);
        const int h = side / 2;
        for (int r = 0; r < side; ++r)
            for (int c = 0; c < side; ++c) {
                const int sr = 2 * h - c;  // h - (c - h)
                const int sc = r;
                const int want = sr < side ? src.at(sr, sc) : 0;
                ASSERT_EQ(dst.at(r, c), want) << side << ": " << r << "," << c;
            }
    }
}

TEST(RotateImage, WholeAndHalfTurns) {
    Owned src(33, 20), dst(33, 20);
    FillDistinct(src);
    ASSERT_EQ(RotateImage(0, &src.image, &dst.image), kOfmOk);
    for (int r = 0; r < 20; ++r)
        for (int c = 0; c < 33; ++c) ASSERT_EQ(dst.at(r, c), src.at(r, c));
    ASSERT_EQ(RotateImage(512 + 256, &src.image, &dst.image), kOfmOk);
    for (int r = 0; r < 20; ++r)
        for (int c = 0; c < 33; ++c) {
            const int sr = 2 * 10 - r;
            const int sc = 2 * 16 - c;
            ASSERT_EQ(dst.at(r, c), sr < 20 ? src.at(sr, sc) : 0) << r << "," << c;
        }
}

TEST(RotateImage, SmallRotationOfARampStaysWithinOneLevel) {
    // A ramp p = 2c + r is linear, so bilinear sampling reproduces it.
    Owned src(40, 40), dst(40, 40);
    for (int r = 0; r < 40; ++r)
        for (int c = 0; c < 40; ++c) src.at(r, c) = static_cast<uint8_t>(2 * c + r);
    const int angle = 3;
    ASSERT_EQ(RotateImage(angle, &src.image, &dst.image), kOfmOk);
    const double a = angle * 3.14159265358979323846 / 256;
    for (int r = 5; r < 35; ++r)
        for (int c = 5; c < 35; ++c) {
            const double u = c - 20, v = r - 20;
            const double sx = 20 + std::round(128 * std::cos(a)) / 128 * u + std::round(128 * std::sin(a)) / 128 * v;
            const double sy = 20 - std::round(128 * std::sin(a)) / 128 * u + std::round(128 * std::cos(a)) / 128 * v;
            ASSERT_NEAR(dst.at(r, c), 2 * sx + sy, 1.0) << r << "," << c;
        }
}

TEST(RotateImage, RefusesMismatchedOrOversizedImages) {
    Owned a(20, 20), b(20, 21), big(145, 145), big2(145, 145);
    EXPECT_EQ(RotateImage(10, &a.image, &b.image), kOfmBadGeometry);
    EXPECT_EQ(RotateImage(10, &big.image, &big2.image), kOfmBadGeometry);
}

TEST(HalveImage, MeansOfTwoByTwoBlocksAndClearedRemainder) {
    Owned src(5, 4), dst(3, 3);
    const uint8_t pixels[4][5] = {{0, 1, 10, 20, 99}, {2, 4, 30, 41, 99}, {255, 255, 7, 7, 99}, {255, 254, 7, 8, 99}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 5; ++c) src.at(r, c) = pixels[r][c];
    for (int i = 0; i < 9; ++i) dst.image.pixels[i] = 77;
    ASSERT_EQ(HalveImage(&src.image, &dst.image), kOfmOk);
    const uint8_t want[3][3] = {{1, 25, 0}, {254, 7, 0}, {0, 0, 0}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(dst.at(r, c), want[r][c]) << r << "," << c;
}

TEST(MatcherImage, CopyKeepsGeometryAndPixels) {
    Owned src(7, 3);
    FillDistinct(src);
    src.image.border = 2;
    src.image.is500dpi = 1;
    MatcherImage copy;
    ClearMatcherImage(&copy);
    ASSERT_EQ(CopyMatcherImage(&src.image, &copy), kOfmOk);
    EXPECT_TRUE(SameImageGeometry(&src.image, &copy));
    EXPECT_EQ(std::vector<uint8_t>(copy.pixels, copy.pixels + 21), std::vector<uint8_t>(src.image.pixels, src.image.pixels + 21));
    copy.is500dpi = 0;
    EXPECT_FALSE(SameImageGeometry(&src.image, &copy));
    FreeMatcherImage(&copy);
    EXPECT_EQ(copy.pixels, nullptr);
}

}  // namespace
