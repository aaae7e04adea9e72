#include <gtest/gtest.h>

#include <vector>

#include "ofmatch/register.h"

namespace {

TEST(PoseInWindow, EllipticAndBoxWindows) {
    struct Case {
        SearchWindow window;
        Pose pose;
        int16_t margin;
        int32_t inside;
    };
    const SearchWindow ellipse{{0, 0, 0}, 30, 88, 96, 1, 1};
    const SearchWindow box{{10, -8, 4}, 6, 8, 8, 0, 1};
    const Case cases[] = {
        {ellipse, {0, 0, 0}, 0, 1},
        {ellipse, {30, 0, 0}, 0, 1},       // on the surface: 65536 < 65537
        {ellipse, {31, 0, 0}, 0, 0},
        {ellipse, {0, 88, 0}, 0, 1},
        {ellipse, {0, 0, -97}, 0, 0},
        {ellipse, {21, 62, 0}, 0, 1},      // 0.49 + 0.4964 of the ellipsoid
        {ellipse, {22, 62, 0}, 0, 0},
        {ellipse, {512 + 10, 0, 0}, 0, 1}, // rotations fold
        {ellipse, {31, 0, 0}, 1, 1},       // a margin widens every tolerance
        {box, {16, 0, 12}, 0, 1},
        {box, {17, 0, 12}, 0, 0},
        {box, {4, -16, -4}, 0, 1},
        {box, {4, -17, -4}, 0, 0},
        {box, {10, -8, 13}, 0, 0},
        {{{0, 0, 0}, 0, 0, 0, 0, 1}, {1, 1, 1}, 0, 1},   // tolerances count as at least 1
        {{{0, 0, 0}, 0, 0, 0, 0, 1}, {2, 0, 0}, 0, 0},
        {{{0, 0, 0}, 1, 1, 1, 1, 0}, {200, 90, -90}, 0, 1},  // inactive
    };
    for (const Case& k : cases)
        EXPECT_EQ(PoseInWindow(k.window, k.pose, k.margin), k.inside)
            << k.pose.rotation << " " << k.pose.x << " " << k.pose.y << " elliptic " << k.window.elliptic;
}

TEST(RotationCandidates, CountsOrderAndEnds) {
    struct Case {
        int32_t rotation, tolerance, step;
        std::vector<int16_t> expected;
    };
    const Case cases[] = {
        {0, 30, 6, {0, -6, 6, -12, 12, -18, 18, -24, 24, -30, 30}},
        {40, 9, 3, {40, 37, 43, 34, 46, 31, 49}},
        {-20, 3, 3, {-20, -23, -17}},
        // 2 x round(10/6) + 1 = 5; the outer two are pulled in by step/2.
        {0, 10, 6, {0, -6, 6, -9, 9}},
        // Candidates beyond half a turn are folded.
        {254, 6, 3, {254, 251, -255, 248, -252}},
        {0, 200, 6, {}},
    };
    for (const Case& k : cases) {
        int16_t c[kMaxRotationCandidates];
        const int32_t n = RotationCandidates(k.rotation, k.tolerance, k.step, c);
        if (k.expected.empty()) {
            EXPECT_EQ(n, kMaxRotationCandidates);
            continue;
        }
        EXPECT_EQ(std::vector<int16_t>(c, c + n), k.expected) << k.rotation << " " << k.tolerance << " " << k.step;
    }
}

TEST(RigidCanvasSide, GrowsWithTheRotationAndNeverShrinks) {
    struct Case {
        int16_t side;
        int32_t rotation, expected;
    };
    // round(side x (|sin| + |cos|) / 128) + 4, rounded up to even.
    const Case cases[] = {{24, 0, 28}, {24, 64, 38}, {24, 128, 28}, {24, 192, 38}, {24, 256, 28},
                          {24, -64, 38}, {32, 300, 48}, {23, 0, 28}};
    for (const Case& k : cases) EXPECT_EQ(RigidCanvasSide(k.side, k.rotation), k.expected) << k.rotation;
}

TEST(SizeClasses, AreaOfTheReferenceMap) {
    struct Case {
        int16_t columns, rows;
        int32_t is500dpi, sizeClass;
    };
    const Case cases[] = {{16, 16, 0, 0}, {17, 16, 0, 1}, {24, 24, 0, 1}, {24, 25, 0, 2},
                          {32, 32, 0, 2}, {32, 32, 1, 0}, {34, 34, 1, 1}, {36, 36, 1, 1}};
    for (const Case& k : cases) {
        OrientationField f{};
        f.columns = k.columns;
        f.rows = k.rows;
        f.is500dpi = k.is500dpi;
        EXPECT_EQ(FieldSizeClass(f), k.sizeClass) << k.columns << "x" << k.rows;
    }
    const SearchWindow small = DefaultSearchWindow(0), large = DefaultSearchWindow(2);
    EXPECT_EQ(small.xTolerance, 88);
    EXPECT_EQ(large.yTolerance, 84);
    EXPECT_TRUE(small.elliptic && large.active);
}

}  // namespace
