#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ofmatch/landmarks.h"

namespace {

struct Image {
    std::vector<uint8_t> pixels;
    MatcherImage record;
    Image(int w, int h, uint8_t value, int border = 0) : pixels(static_cast<size_t>(w) * h, value) {
        record = {static_cast<int16_t>(w), static_cast<int16_t>(h), static_cast<int16_t>(border), 0, pixels.data()};
    }
    uint8_t& at(int x, int y) { return pixels[y * record.width + x]; }
};

// An impulse on a 12 x 12 image under a 3 x 3 map of one angle spreads as
// the kernel of that angle: 24/36 stays, 4/36 goes both ways along the
// nearest sector and 1/36 along each bracketing sector.
TEST(SmoothAlongRidges, ImpulseSpreadsAlongTheMapDirection) {
    struct Spread {
        int dx, dy, value;
    };
    struct Case {
        uint8_t angle;
        std::vector<Spread> spread;  // the other cells of the 3 x 3 stay 0
    };
    const Case cases[] = {
        // Horizontal: nearest and lower sector (1, 0), upper (1, -1).
        {1, {{0, 0, 120}, {1, 0, 25}, {-1, 0, 25}, {1, -1, 5}, {-1, 1, 5}}},
        // 45 degrees rising: (1, -1) twice, then (0, -1).
        {64, {{0, 0, 120}, {1, -1, 25}, {-1, 1, 25}, {0, -1, 5}, {0, 1, 5}}},
        // Just below vertical: nearest (0, -1), bracketed by (1, -1) and (0, -1).
        {120, {{0, 0, 120}, {0, -1, 25}, {0, 1, 25}, {1, -1, 5}, {-1, 1, 5}}},
        // Background: (9 p + neighbours) / 17.
        {0, {{0, 0, 95}, {1, 0, 10}, {-1, 0, 10}, {0, 1, 10}, {0, -1, 10}, {1, 1, 10}, {-1, -1, 10}, {1, -1, 10}, {-1, 1, 10}}},
    };
    for (const Case& k : cases) {
        Image source(12, 12, 0), out(12, 12, 0);
        source.at(6, 6) = 180;
        std::vector<uint8_t> cells(9, k.angle);
        OrientationMap map{3, 3, cells.data(), 9};
        ASSERT_EQ(SmoothAlongRidges(&source.record, &map, &out.record), 0);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                int expected = 0;
                for (const Spread& s : k.spread)
                    if (s.dx == dx && s.dy == dy) expected = s.value;
                EXPECT_EQ(out.at(6 + dx, 6 + dy), expected) << "angle " << int(k.angle) << " at " << dx << "," << dy;
            }
    }
}

TEST(SmoothAlongRidges, RefusesAMapThatDoesNotTileTheImage) {
    Image source(12, 12, 50), out(12, 12, 0);
    std::vector<uint8_t> cells(16, 10);
    const OrientationMap tooWide{4, 3, cells.data(), 16};
    const OrientationMap tooShort{3, 2, cells.data(), 16};
    EXPECT_EQ(SmoothAlongRidges(&source.record, &tooWide, &out.record), -128);
    EXPECT_EQ(SmoothAlongRidges(&source.record, &tooShort, &out.record), -128);
    Image bordered(14, 14, 50, 1), out14(14, 14, 0);
    const OrientationMap inner{3, 3, cells.data(), 16};
    EXPECT_EQ(SmoothAlongRidges(&bordered.record, &inner, &out14.record), 0);
}

TEST(StretchContrast, QuartilesWithTheirLimits) {
    struct Case {
        const char* name;
        int loMax, hiMin;
        uint8_t in, out;
    };
    // An 8 x 8 window of 16 pixels each at 10, 20, 30 and 40: a quarter is
    // 16 pixels, so lo is the second level and hi the last.
    const Case cases[] = {
        {"quartiles", 255, 0, 30, 128},       // lo 20, hi 40
        {"quartiles", 255, 0, 10, 0},         // below lo
        {"quartiles", 255, 0, 40, 255},
        {"lo limited", 15, 35, 30, 153},      // lo 15 (none below), hi 40
        {"hi pushed up", 255, 45, 30, 98},    // lo 20, levels to 45 untested, hi 46
    };
    for (const Case& k : cases) {
        Image image(8, 8, 0);
        for (int i = 0; i < 64; ++i) image.pixels[i] = static_cast<uint8_t>(10 + 10 * (i / 16));
        image.pixels[0] = k.in;  // one pixel of the value looked at; counts stay within the same quarter
        StretchContrast(&image.record, 8, k.loMax, k.hiMin);
        EXPECT_EQ(image.pixels[0], k.out) << k.name << " in " << int(k.in);
    }
}

TEST(StretchContrast, EqualLevelsAreSpreadByOne) {
    // All white: lo = hi = 255 becomes 254..255, so white stays white and
    // 254 (too few to move the quartiles) becomes black.
    Image image(8, 8, 255);
    image.pixels[10] = 254;
    StretchContrast(&image.record, 8, 255, 0);
    EXPECT_EQ(image.pixels[0], 255);
    EXPECT_EQ(image.pixels[10], 0);
}

TEST(StretchContrast, OnlyTheCentralWindowCountsAndTheBorderIsKept) {
    Image image(16, 16, 200, 2);
    for (int y = 4; y < 12; ++y)
        for (int x = 4; x < 12; ++x) image.at(x, y) = static_cast<uint8_t>(x < 8 ? 100 : 120);
    StretchContrast(&image.record, 8, 255, 0);
    EXPECT_EQ(image.at(5, 5), 0);     // lo 100
    EXPECT_EQ(image.at(9, 5), 255);   // hi 120
    EXPECT_EQ(image.at(3, 3), 255);   // 200 clamps
    EXPECT_EQ(image.at(0, 0), 200);   // border untouched
}

}  // namespace
