#include <gtest/gtest.h>

#include <vector>

#include "ofmatch/coreangles.h"
#include "ofmatch/orientation.h"

namespace {

TEST(CoreAngles, ConversionTable) {
    struct Case {
        int16_t mark;
        int16_t angle;
        int16_t expected;
    };
    const Case cases[] = {{16, 0, 0},      {16, 64, 720},   {16, 128, 1440}, {16, 129, -1429}, {16, 192, -720},
                          {16, 255, -11},  {16, 1, 11},     {0, 100, 1125},  {-2, 0, 1600},    {-1, 64, 1600}};
    for (const Case& c : cases) {
        std::vector<int16_t> marks(9, c.mark), angles(9, c.angle), field(9, 7);
        OrientationToCoreAngles(marks.data(), angles.data(), field.data(), 3, 3);
        EXPECT_EQ(field[4], c.expected) << c.mark << "/" << c.angle;
    }
}

TEST(CoreAngles, OuterRingIsLeftToTheCaller) {
    const int n = 32;
    std::vector<int16_t> marks(n * n, kForegroundMark), angles(n * n, 64), field(n * n, 1234);
    OrientationToCoreAngles(marks.data(), angles.data(), field.data(), n, n);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            const bool ring = r == 0 || c == 0 || r == n - 1 || c == n - 1;
            ASSERT_EQ(field[r * n + c], ring ? 1234 : 720) << r << "," << c;
        }
}

}  // namespace
