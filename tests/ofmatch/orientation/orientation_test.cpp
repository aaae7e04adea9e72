#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "ofmatch/orientation.h"
#include "ofmatch/status.h"
#include "patterns/patterns.h"

namespace {

struct Geometry {
    int16_t side;
    int32_t is500dpi;
    double period;  // ridge period in pixels at that resolution
};

constexpr Geometry kGeometries[] = {{128, 1, 9.0}, {128, 0, 5.0}, {96, 0, 5.0}};

// Map of an image, owning its bytes.
struct Map {
    OrientationMap map{0, 0, nullptr, 0};
    ~Map() { FreeOrientationMap(&map); }
    int at(int r, int c) const { return map.cells[r * map.columns + c]; }
};

int32_t Extract(const std::vector<uint8_t>& pixels, int16_t side, int32_t is500dpi, Map& out, int32_t enhance = 1) {
    MatcherImage image{side, side, 0, is500dpi, const_cast<uint8_t*>(pixels.data())};
    return ExtractOrientationMap(&image, enhance, &out.map);
}

int AngleDistance(int a, int b) {
    int d = std::abs(a - b) % 256;
    return d > 128 ? 256 - d : d;
}

TEST(OrientationMap, StraightRidgesGiveTheirAngle) {
    const double angles[] = {0, 10, 22.5, 45, 67.5, 90, 112.5, 135, 157.5, 170};
    for (const Geometry& g : kGeometries)
        for (double degrees : angles) {
            const auto pixels = patterns::Render(patterns::StraightRidges(degrees, g.period), g.side, g.side);
            Map m;
            ASSERT_EQ(Extract(pixels, g.side, g.is500dpi, m), kOfmOk);
            ASSERT_EQ(m.map.columns, g.side / 4);
            ASSERT_EQ(m.map.rows, g.side / 4);
            int want = patterns::MapAngleOf(degrees * 3.14159265358979323846 / 180);
            if (want == 0) want = 1;
            for (int r = 1; r < m.map.rows - 1; ++r)
                for (int c = 1; c < m.map.columns - 1; ++c) {
                    ASSERT_NE(m.at(r, c), 0) << g.side << " " << degrees << "deg: background at " << r << "," << c;
                    ASSERT_LE(AngleDistance(m.at(r, c), want), 3)
                        << g.side << " " << degrees << "deg at " << r << "," << c << ": " << m.at(r, c) << " not " << want;
                }
        }
}

TEST(OrientationMap, UniformImageGivesAnEmptyMap) {
    for (const Geometry& g : kGeometries) {
        const std::vector<uint8_t> pixels(g.side * g.side, 200);
        Map m;
        ASSERT_EQ(Extract(pixels, g.side, g.is500dpi, m), kOfmOk);
        ASSERT_EQ(m.map.columns * m.map.rows, g.side * g.side / 16);
        for (int i = 0; i < m.map.columns * m.map.rows; ++i) ASSERT_EQ(m.map.cells[i], 0) << i;
    }
}

TEST(OrientationMap, QuarterTurnOfTheImageTurnsTheMap) {
    for (const Geometry& g : kGeometries) {
        const auto pixels = patterns::Render(patterns::Whorl({g.side / 2.0 - 7, g.side / 2.0 + 5}, g.period), g.side, g.side);
        std::vector<uint8_t> turned(pixels.size());
        MatcherImage src{g.side, g.side, 0, g.is500dpi, const_cast<uint8_t*>(pixels.data())};
        MatcherImage dst{g.side, g.side, 0, g.is500dpi, turned.data()};
        ASSERT_EQ(RotateImage(128, &src, &dst), kOfmOk);
        Map a, b;
        ASSERT_EQ(Extract(pixels, g.side, g.is500dpi, a, 0), kOfmOk);
        ASSERT_EQ(Extract(turned, g.side, g.is500dpi, b, 0), kOfmOk);
        // Destination pixel (r, c) comes from source (side - c, r), so block
        // (i, j) of the turned map sits on block (n - 1 - j, i) of the first,
        // one pixel off; its direction is a quarter turn (128 units) away.
        const int n = g.side / 4;
        int compared = 0, close = 0;
        for (int i = 1; i < n - 1; ++i)
            for (int j = 1; j < n - 1; ++j) {
                const int x = b.at(i, j), y = a.at(n - 1 - j, i);
                if (x == 0 || y == 0) continue;
                ++compared;
                if (AngleDistance(x, y + 128) <= 6) ++close;
            }
        EXPECT_GT(compared, (n - 2) * (n - 2) * 8 / 10) << g.side;
        EXPECT_GE(close, compared * 95 / 100) << g.side;
    }
}

TEST(OrientationMap, LoopsAndWhorlsFollowTheirDirectionField) {
    for (const Geometry& g : kGeometries) {
        const patterns::Point core{g.side / 2.0 + 3, g.side / 2.0 - 10};
        for (const patterns::Pattern& p : {patterns::Loop(core, g.period), patterns::Whorl(core, g.period)}) {
            const auto pixels = patterns::Render(p, g.side, g.side, 90, 40);
            Map m;
            ASSERT_EQ(Extract(pixels, g.side, g.is500dpi, m), kOfmOk);
            ASSERT_EQ(m.map.columns, g.side / 4);  // a full-size map, whether enhanced or not
            int foreground = 0, close = 0;
            for (int r = 0; r < m.map.rows; ++r)
                for (int c = 0; c < m.map.columns; ++c) {
                    const double x = 4 * c + 1.5, y = 4 * r + 1.5;
                    if (std::abs(x - core.x) < 8 && std::abs(y - core.y) < 8) continue;  // the core itself
                    if (m.at(r, c) == 0) continue;
                    ++foreground;
                    if (AngleDistance(m.at(r, c), patterns::MapAngleOf(p.direction(x, y))) <= 11) ++close;  // 8 degrees
                }
            EXPECT_GT(foreground, m.map.rows * m.map.columns * 8 / 10) << g.side;
            EXPECT_GE(close, foreground * 9 / 10) << g.side << " " << close << "/" << foreground;
        }
    }
}

TEST(OrientationMap, RefusesWhatTheSensorsCannotDeliver) {
    const std::vector<uint8_t> pixels(145 * 145, 100);
    Map m;
    EXPECT_EQ(Extract(pixels, 145, 0, m), kOfmBadGeometry);
    EXPECT_EQ(m.map.cells, nullptr);
    MatcherImage negative{-4, 8, 0, 0, const_cast<uint8_t*>(pixels.data())};
    EXPECT_EQ(ExtractOrientationMap(&negative, 0, &m.map), kOfmBadGeometry);
    std::vector<int16_t> coherence(37 * 37), angle(37 * 37);
    std::vector<uint16_t> energy(37 * 37);
    EXPECT_EQ(ComputeBlockOrientation(pixels.data(), 148, 96, 0, coherence.data(), angle.data(), energy.data()),
              kOfmBadGeometry);
    EXPECT_EQ(SmoothBlockOrientationDefault(coherence.data(), angle.data(), 37, 24, 0), kOfmBadGeometry);
    EXPECT_EQ(SegmentOrientationBlocks(coherence.data(), energy.data(), 96, 148, 0, 4), kOfmBadGeometry);
    int16_t removed = 0;
    EXPECT_EQ(RemoveIsolatedBlocks(coherence.data(), angle.data(), 24, 37, 0, &removed), kOfmBadGeometry);
}

TEST(OrientationMap, NeverWritesPastTheMapsCapacity) {
    const auto pixels = patterns::Render(patterns::StraightRidges(30, 5), 96, 96);
    std::vector<uint8_t> buffer(24 * 24 + 8, 0xEE);
    OrientationMap small{0, 0, buffer.data(), 24 * 24 - 1};
    MatcherImage image{96, 96, 0, 0, const_cast<uint8_t*>(pixels.data())};
    EXPECT_EQ(ExtractOrientationMap(&image, 1, &small), kOfmBadGeometry);
    for (uint8_t b : buffer) ASSERT_EQ(b, 0xEE);

    OrientationMap exact{0, 0, buffer.data(), 24 * 24};
    EXPECT_EQ(ExtractOrientationMap(&image, 1, &exact), kOfmOk);
    EXPECT_EQ(exact.columns, 24);
    for (size_t i = 24 * 24; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE);
    EXPECT_NE(buffer[24 * 12 + 12], 0);
}

TEST(OrientationMap, BorderShrinksTheMap) {
    const auto pixels = patterns::Render(patterns::StraightRidges(90, 5), 96, 96);
    Map m;
    MatcherImage image{96, 96, 6, 0, const_cast<uint8_t*>(pixels.data())};
    ASSERT_EQ(ExtractOrientationMap(&image, 0, &m.map), kOfmOk);
    EXPECT_EQ(m.map.columns, 24 - 2 * 2);  // bb = (6 + 3) / 4
    EXPECT_EQ(m.map.rows, 20);
    EXPECT_LE(AngleDistance(m.at(10, 10), 128), 3);
}

}  // namespace
