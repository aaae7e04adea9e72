#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "ofmatch/orientation.h"
#include "ofmatch/status.h"
#include "orientation/stages.h"
#include "patterns/patterns.h"

namespace {

using ofm::BlockFigures;
using ofm::BlockMoments;
using ofm::Kernel3;

TEST(BlockFigures, DirectionCoherenceAndEnergyFromMoments) {
    struct Case {
        BlockMoments m;
        int16_t angle;
        int16_t coherence;
        uint16_t energy;
    };
    const Case cases[] = {
        {{0, 100000, 0, 64}, 0, 90, 60},                   // horizontal ridges
        {{100000, 0, 0, 64}, 128, 90, 60},                 // vertical ridges
        {{50000, 50000, 50000, 64}, 64, 90, 60},           // rising to the right on screen
        {{50000, 50000, -50000, 64}, 192, 90, 60},         // falling to the right
        {{50000, 50000, 0, 64}, 0, 0, 60},                 // no direction
        {{0, 0, 0, 0}, 0, 0, 0},                           // no pixels
        {{26 * 64 * 4000, 26 * 64 * 3999, 0, 64}, 128, 0, 7999},
        {{26 * 64 * 4000, 26 * 64 * 4000, 0, 64}, 0, 0, 8001},
    };
    for (const Case& c : cases) {
        const BlockFigures f = ofm::ComputeBlockFigures(c.m);
        EXPECT_EQ(f.angle, c.angle) << c.m.gxx << "," << c.m.gyy << "," << c.m.gxy;
        EXPECT_EQ(f.coherence, c.coherence) << c.m.gxx << "," << c.m.gyy << "," << c.m.gxy;
        EXPECT_EQ(f.energy, c.energy) << c.m.gxx << "," << c.m.gyy << "," << c.m.gxy;
    }
}

TEST(Segmentation, LimitsAndEllipse) {
    struct Case {
        int16_t consistency;
        uint16_t energy;
        bool foreground;
    };
    const Case cases[] = {
        {14, 9000, false}, {90, 1499, false}, {15, 8000, true},  {30, 1500, true},  {29, 1500, false},
        {15, 7999, false}, {28, 4500, false}, {28, 5000, true},  {90, 8001, true},
    };
    for (const Case& c : cases) {
        // One block inside a 3 x 3 grid of 12 x 12 pixels; the ring is outside
        // the inner area only when there is a border.
        std::vector<int16_t> coherence(9, c.consistency);
        std::vector<uint16_t> energy(9, c.energy);
        ASSERT_EQ(SegmentOrientationBlocks(coherence.data(), energy.data(), 12, 12, 0, 4), kOfmOk);
        EXPECT_EQ(coherence[4], c.foreground ? kForegroundMark : kBackgroundMark) << c.consistency << "/" << c.energy;
        std::vector<int16_t> bordered(9, c.consistency);
        ASSERT_EQ(SegmentOrientationBlocks(bordered.data(), energy.data(), 12, 12, 1, 4), kOfmOk);
        EXPECT_EQ(bordered[0], kBackgroundMark);
        EXPECT_EQ(bordered[4], coherence[4]);
    }
}

TEST(IsolatedBlocks, OnePassInRowOrder) {
    struct Case {
        const char* name;
        const char* before;  // 5 x 5, '#' foreground
        const char* after;
        int16_t removed;
    };
    const Case cases[] = {
        {"full map", "##########################", "##########################", 0},
        {"lone block", "............#............", ".........................", 1},
        // Four blocks in a square: the first has l = 4 and goes; the rest follow.
        {"square of four", "......##...##............", ".........................", 4},
        {"two by three", "......###..###...........", ".......#.................", 5},
        // At the edge the window has fewer than 9 cells and l = 3 is removed,
        // l = 4 kept; the inner block with l = 4 goes.
        {"corner of three", "##...#...................", ".........................", 3},
        {"corner of four", "##...##..................", "##...#...................", 1},
    };
    for (const Case& c : cases) {
        std::vector<int16_t> marks(25), angle(25, 7);
        for (int i = 0; i < 25; ++i) marks[i] = c.before[i] == '#' ? kForegroundMark : kBackgroundMark;
        int16_t removed = -1;
        ASSERT_EQ(RemoveIsolatedBlocks(marks.data(), angle.data(), 5, 5, 0, &removed), kOfmOk);
        std::string after;
        for (int i = 0; i < 25; ++i) after += marks[i] >= 0 ? '#' : '.';
        EXPECT_EQ(after, std::string(c.after).substr(0, 25)) << c.name;
        EXPECT_EQ(removed, c.removed) << c.name;
        for (int i = 0; i < 25; ++i)
            if (marks[i] < 0 && c.before[i] == '#') {
                EXPECT_EQ(angle[i], 0) << c.name;
            }
    }
}

TEST(IsolatedBlocks, CleaningStopsAfterThreePasses) {
    // A two-block tail hanging from a solid top: each pass in row order takes
    // the tail's lowest row only (the row above was visited before it went),
    // so cleaning shortens the tail by three rows and a fourth pass would
    // still find work.
    const char* const before[] = {"######", "######", "######", "..##..", "..##..", "..##..",
                                  "..##..", "..##..", "..##..", "......"};
    const char* const after[] = {"######", "######", "######", "..##..", "..##..", "..##..",
                                 "......", "......", "......", "......"};
    std::vector<int16_t> marks, angle(60, 9);
    for (const char* row : before)
        for (int c = 0; c < 6; ++c) marks.push_back(row[c] == '#' ? kForegroundMark : kBackgroundMark);
    ASSERT_EQ(CleanOrientationBlocks(marks.data(), angle.data(), 6, 10, 0), kOfmOk);
    std::string left, want;
    for (int i = 0; i < 60; ++i) left += marks[i] >= 0 ? '#' : '.';
    for (const char* row : after) want += row;
    EXPECT_EQ(left, want);
    int16_t removed = 0;
    ASSERT_EQ(RemoveIsolatedBlocks(marks.data(), angle.data(), 6, 10, 0, &removed), kOfmOk);
    EXPECT_EQ(removed, 2);
}

TEST(Smoothing, DeviationFigure) {
    // Uniform: no vectors, every block background, no figure.
    std::vector<int16_t> coherence(64, 0), angle(64, 0);
    int16_t deviation = 0;
    ASSERT_EQ(SmoothBlockOrientation(coherence.data(), angle.data(), 8, 8, 0, 15, 16, &deviation), kOfmOk);
    EXPECT_EQ(deviation, -1);
    for (int16_t c : coherence) EXPECT_EQ(c, kBackgroundMark);

    // A perfectly straight field: changes of 0, a figure of 0.
    std::fill(coherence.begin(), coherence.end(), 60);
    std::fill(angle.begin(), angle.end(), 40);
    ASSERT_EQ(SmoothBlockOrientation(coherence.data(), angle.data(), 8, 8, 0, 15, 16, &deviation), kOfmOk);
    EXPECT_EQ(deviation, 0);
    EXPECT_EQ(angle[3 * 8 + 3], 40);
    EXPECT_NEAR(coherence[3 * 8 + 3], 60, 1);  // the means are shifted down by 7 bits

    // Every interior block alternating by +-4 units: 36 changes of 4 and 4
    // (centres pulled to the mean), figure isqrt(100 * 16 * 36 / 35) = 40.
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            angle[r * 8 + c] = static_cast<int16_t>((r + c) % 2 ? 44 : 36);
            coherence[r * 8 + c] = 60;
        }
    ASSERT_EQ(SmoothBlockOrientation(coherence.data(), angle.data(), 8, 8, 0, 15, 16, &deviation), kOfmOk);
    EXPECT_EQ(deviation, 40);
}

TEST(Enhancement, TriggerAndStrengths) {
    EXPECT_FALSE(ofm::EnhancementDue(1, 57));
    EXPECT_TRUE(ofm::EnhancementDue(1, 58));
    EXPECT_FALSE(ofm::EnhancementDue(0, 200));
    EXPECT_FALSE(ofm::EnhancementDue(1, -1));
    struct Case {
        int16_t deviation;
        int16_t first, second, third;
    };
    const Case cases[] = {{57, 0, 0, 0}, {58, 6, 5, 5}, {69, 9, 5, 6}, {80, 12, 5, 6}, {120, 12, 5, 6}};
    for (const Case& c : cases) {
        const ofm::Strengths s = ofm::EnhancementStrengths(1, c.deviation);
        EXPECT_EQ(s.first, c.first) << c.deviation;
        EXPECT_EQ(s.second, c.second) << c.deviation;
        EXPECT_EQ(s.third, c.third) << c.deviation;
    }
}

void ExpectKernel(const Kernel3& k, std::vector<int32_t> want, int angle) {
    EXPECT_EQ((std::vector<int32_t>{k.centre, k.horizontal, k.diagonal, k.antiDiagonal, k.vertical}), want) << angle;
}

TEST(Enhancement, KernelRotation) {
    const Kernel3 k{10, 7, 1, 2, 3};
    ExpectKernel(ofm::RotateKernel(k, 0), {10, 7, 1, 2, 3}, 0);
    ExpectKernel(ofm::RotateKernel(k, 64), {10, 2, 7, 3, 1}, 64);
    ExpectKernel(ofm::RotateKernel(k, 128), {10, 3, 2, 1, 7}, 128);  // horizontal and vertical swap
    ExpectKernel(ofm::RotateKernel(k, 32), {10, 5, 4, 3, 2}, 32);    // halves round upward
    ExpectKernel(ofm::OrientedKernel(5, 8), {7 * 2, 1 * 2, 1, 1, 7}, -1);
    ExpectKernel(ofm::IsotropicKernel(6), {16, 4, 1, 1, 4}, -1);
}

// FNV-1a over a byte range.
uint32_t Hash(const uint8_t* p, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

TEST(Enhancement, InPlaceFilterOrderIsPinned) {
    // In place, blocks are filtered in row order and pixels in row order
    // within a block, each reading the pixels already filtered before it.
    auto pixels = patterns::Render(patterns::Loop({30, 20}, 9), 64, 64, 90, 60, 7);
    MatcherImage image{64, 64, 0, 1, pixels.data()};
    std::vector<uint8_t> cells(16 * 16);
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) cells[r * 16 + c] = static_cast<uint8_t>(r < 3 ? 0 : (r * 16 + c * 8) % 256);
    OrientationMap map{16, 16, cells.data(), 256};
    ofm::FilterPass(image, image, map, 8, 5, 6);
    EXPECT_EQ(Hash(pixels.data(), pixels.size()), 2249824857u);

    // Weak strengths leave the image alone.
    const auto before = pixels;
    ofm::FilterPass(image, image, map, 4, 8, 8);
    EXPECT_EQ(pixels, before);
}

TEST(Enhancement, DisturbedHighResolutionImageIsEnhanced) {
    // Heavy noise on a 500-dpi loop drives the deviation figure over the
    // first deviation point; the map then comes from the filtered image.
    const auto pixels = patterns::Render(patterns::Loop({60, 40}, 9), 128, 128, 60, 220, 3);
    std::vector<int16_t> coherence(32 * 32), angle(32 * 32);
    std::vector<uint16_t> energy(32 * 32);
    ASSERT_EQ(ComputeBlockOrientation(pixels.data(), 128, 128, 0, coherence.data(), angle.data(), energy.data()), kOfmOk);
    int16_t deviation = 0;
    ASSERT_EQ(SmoothBlockOrientation(coherence.data(), angle.data(), 32, 32, 0, 15, 16, &deviation), kOfmOk);
    ASSERT_TRUE(ofm::EnhancementDue(1, deviation)) << deviation;

    OrientationMap plain{0, 0, nullptr, 0}, enhanced{0, 0, nullptr, 0};
    MatcherImage image{128, 128, 0, 1, const_cast<uint8_t*>(pixels.data())};
    ASSERT_EQ(ExtractOrientationMap(&image, 0, &plain), kOfmOk);
    ASSERT_EQ(ExtractOrientationMap(&image, 1, &enhanced), kOfmOk);
    EXPECT_EQ(enhanced.columns, 32);
    EXPECT_NE(Hash(plain.cells, 1024), Hash(enhanced.cells, 1024));
    EXPECT_EQ(Hash(enhanced.cells, 1024), 233054875u);

    // Filtering along the ridges brings the map closer to the true field.
    const patterns::Pattern loop = patterns::Loop({60, 40}, 9);
    auto agreement = [&loop](const OrientationMap& m) {
        int close = 0;
        for (int r = 0; r < 32; ++r)
            for (int c = 0; c < 32; ++c) {
                const int a = m.cells[r * 32 + c];
                if (a == 0) continue;
                int d = std::abs(a - patterns::MapAngleOf(loop.direction(4 * c + 1.5, 4 * r + 1.5))) % 256;
                if (std::min(d, 256 - d) <= 11) ++close;
            }
        return close;
    };
    EXPECT_GT(agreement(enhanced), agreement(plain));
    FreeOrientationMap(&plain);
    FreeOrientationMap(&enhanced);
}

}  // namespace

namespace {

TEST(StoreOrientationMap, BackgroundIsZeroAndAZeroAngleIsStoredAsOne) {
    // A 4 x 3 grid with a border of one block: the map is its 2 x 1 inside.
    const int16_t marks[12] = {16, 16, 16, 16, 16, 16, 0, 16, 16, 16, 16, 16};
    const int16_t angles[12] = {9, 9, 9, 9, 9, 0, 50, 9, 9, 9, 9, 9};
    uint8_t cells[2] = {0xEE, 0xEE};
    OrientationMap map{0, 0, cells, 2};
    ASSERT_EQ(StoreOrientationMap(marks, angles, 4, 3, 1, &map), kOfmOk);
    EXPECT_EQ(map.columns, 2);
    EXPECT_EQ(map.rows, 1);
    EXPECT_EQ(cells[0], 1);
    EXPECT_EQ(cells[1], 0);
    OrientationMap tooSmall{0, 0, cells, 1};
    EXPECT_EQ(StoreOrientationMap(marks, angles, 4, 3, 0, &tooSmall), kOfmBadGeometry);
}

}  // namespace
