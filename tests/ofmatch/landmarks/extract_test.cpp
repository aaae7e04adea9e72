#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "emu/fingergen.h"
#include "ofmatchtest/shared_prints.h"
#include "ofmatch/landmarks.h"
#include "ofmatch/orientation.h"

namespace {

constexpr uint64_t kSeed = 42;

struct Extracted {
    OrientationMap map{0, 0, nullptr, 0};
    LandmarkBlock block;
    int32_t status = 0;
    ~Extracted() { FreeOrientationMap(&map); }
};

void Extract(const emu::Impression& print, Extracted* out) {
    const emu::SensorGeometry g = print.geometry;
    MatcherImage image{static_cast<int16_t>(g.width), static_cast<int16_t>(g.height), 0, g.dpi == 500,
                       const_cast<uint8_t*>(print.pixels.data())};
    ASSERT_EQ(ExtractOrientationMap(&image, 1, &out->map), 0);
    out->status = ExtractLandmarks(&image, &out->map, &out->block);
}

double Distance(const LandmarkRecord& r, emu::Point2 p) { return std::hypot(r.x - p.x, r.y - p.y); }

// Landmarks sit where the ridge flow curves most: on loops and whorls whose
// singular points are well inside the image, one of them lies close to a
// core or delta; every block is well formed and the landmarks keep apart.
TEST(ExtractLandmarks, SyntheticPrintsGetLandmarksNearTheirSingularPoints) {
    for (const emu::SensorGeometry g : {emu::SensorGeometry{128, 128, 250}, emu::SensorGeometry{128, 128, 500},
                                        emu::SensorGeometry{96, 96, 250}}) {
        int withSingular = 0, near = 0, landmarks = 0;
        for (uint32_t finger = 0; finger < 30; ++finger)
            for (uint32_t index = 0; index < 2; ++index) {
                const emu::Impression& print = ofmatchtest::SharedImpression(kSeed, finger, index, g);
                Extracted e;
                ASSERT_NO_FATAL_FAILURE(Extract(print, &e));
                ASSERT_EQ(e.status, 0);
                const LandmarkBlock& b = e.block;
                ASSERT_LE(b.count, 5);
                ASSERT_EQ(b.usedSize, b.count * 66 + 10);
                ASSERT_EQ(b.patchSize, 20);
                ASSERT_EQ(b.capacity, 5);
                landmarks += b.count;
                for (int i = 0; i < b.count; ++i) {
                    const LandmarkRecord& r = b.records[i];
                    EXPECT_LE(r.quality, 100);
                    EXPECT_LE(r.cover, 25);
                    EXPECT_EQ(r.x % 4, 2);
                    EXPECT_EQ(PackedPatchValid(r.patch), 1);
                    for (int j = 0; j < i; ++j) {
                        const LandmarkRecord& s = b.records[j];
                        // The sums cleared around a landmark: a square of half-size
                        // 4 or 6 blocks at 500 dpi, else the part of a square of half-size
                        // 4 or 6 within 5 or 7 blocks of the centre.
                        if (g.dpi == 500)
                            EXPECT_GE(std::max(std::abs(r.x - s.x), std::abs(r.y - s.y)), 20) << finger << "/" << index;
                        else
                            EXPECT_GE(std::hypot(r.x - s.x, r.y - s.y), 20) << finger << "/" << index;
                    }
                }
                for (int i = b.count; i < 5; ++i) {
                    static const LandmarkRecord zero{};
                    EXPECT_EQ(0, std::memcmp(&b.records[i], &zero, sizeof zero));
                }
                std::vector<emu::Point2> singular = print.truth.cores;
                singular.insert(singular.end(), print.truth.deltas.begin(), print.truth.deltas.end());
                std::erase_if(singular, [&](emu::Point2 p) {
                    return p.x < 24 || p.y < 24 || p.x > g.width - 25 || p.y > g.height - 25;
                });
                if (singular.empty()) continue;
                ++withSingular;
                double best = 1e9;
                for (int i = 0; i < b.count; ++i)
                    for (const emu::Point2& p : singular) best = std::min(best, Distance(b.records[i], p));
                if (best <= 16) ++near;
            }
        EXPECT_GT(landmarks, 0);
        ASSERT_GT(withSingular, 10) << g.width << "@" << g.dpi;
        // Three in four: the generated touches at 500 dpi give 21 of 28.
        EXPECT_GE(near, withSingular * 3 / 4) << g.width << "@" << g.dpi << ": " << near << " of " << withSingular;
    }
}

TEST(ExtractLandmarks, SameImageSameBlock) {
    const emu::Impression& print = ofmatchtest::SharedImpression(kSeed, 3, 1, emu::SensorGeometry{128, 128, 250});
    Extracted a, b;
    ASSERT_NO_FATAL_FAILURE(Extract(print, &a));
    ASSERT_NO_FATAL_FAILURE(Extract(print, &b));
    ASSERT_EQ(a.status, 0);
    ASSERT_GT(a.block.count, 0);
    EXPECT_EQ(0, std::memcmp(&a.block, &b.block, sizeof a.block));
}

TEST(ExtractLandmarks, ABackgroundMapGivesAnEmptyBlock) {
    std::vector<uint8_t> pixels(128 * 128, 200);
    MatcherImage image{128, 128, 0, 0, pixels.data()};
    std::vector<uint8_t> cells(32 * 32, 0);
    OrientationMap map{32, 32, cells.data(), 32 * 32};
    LandmarkBlock block;
    ASSERT_EQ(ExtractLandmarks(&image, &map, &block), 0);
    EXPECT_EQ(block.count, 0);
    EXPECT_EQ(block.usedSize, 10);
}

TEST(ExtractLandmarks, AMapThatDoesNotFitLeavesTheBlockEmpty) {
    const emu::Impression& print = ofmatchtest::SharedImpression(kSeed, 3, 1, emu::SensorGeometry{128, 128, 250});
    Extracted e;
    ASSERT_NO_FATAL_FAILURE(Extract(print, &e));
    ASSERT_GT(e.block.count, 0);
    std::vector<uint8_t> pixels(132 * 128, 128);
    MatcherImage wider{132, 128, 0, 0, pixels.data()};
    LandmarkBlock block;
    EXPECT_EQ(ExtractLandmarks(&wider, &e.map, &block), -128);
    EXPECT_EQ(block.count, 0);
    EXPECT_EQ(block.usedSize, 10);
    EXPECT_EQ(block.capacity, 5);
}

}  // namespace
