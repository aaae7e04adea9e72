#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "ofmatch/blobs.h"
#include "ofmatch/config.h"
#include "ofmatch/match.h"
#include "ofmatch/verify.h"
#include "print_views.h"

namespace {

constexpr uint64_t kSeed = 11;

// An image against its own view: zero pose, the whole field overlapping,
// landmarks at full strength, and a total far above the match threshold.
TEST(MatchImageToView, AnImageMatchesItsOwnView) {
    emu::FingerGenerator generator(kSeed);
    for (const emu::SensorGeometry g : {emu::SensorGeometry{128, 128, 250}, emu::SensorGeometry{128, 128, 500},
                                        emu::SensorGeometry{96, 96, 250}}) {
        testviews::PrintView view(generator, 2, 0, g);
        FeatureMatchResult r;
        ASSERT_EQ(InitMatchResult(&r), 0);
        ASSERT_EQ(MatchImageToView(&view.image, &view.features, &r), 0);
        EXPECT_EQ(r.registration.rotation, 0) << g.dpi;
        EXPECT_EQ(r.registration.dxBlocks, 0);
        EXPECT_EQ(r.registration.dyBlocks, 0);
        EXPECT_EQ(r.registration.remainders, 0);
        EXPECT_EQ(r.registration.overlap, r.registration.referenceArea);
        EXPECT_EQ(r.totalScore, r.orientationScore + r.landmarkScore);
        EXPECT_EQ(r.rawScores.count, view.features.landmarks.count);
        EXPECT_GT(r.landmarkScore, 0);
        EXPECT_GT(r.totalScore, 280);
        FreeMatchResult(&r);
    }
}

TEST(MatchFeatures, ScoreArraysAreClearedAndUnreadableLandmarksAddNothing) {
    emu::FingerGenerator generator(kSeed);
    testviews::PrintView view(generator, 4, 0, emu::SensorGeometry{128, 128, 250});
    const OrientationMap map{view.features.columns, view.features.rows, view.features.map,
                             view.features.columns * view.features.rows};
    FeatureMatchResult r;
    ASSERT_EQ(InitMatchResult(&r), 0);
    r.calibratedScores.count = 5;
    r.rawScores.count = 5;
    LandmarkBlock bad = view.features.landmarks;
    bad.count = 200;
    ASSERT_EQ(MatchFeatures(&view.image, &map, &map, &bad, nullptr, &r), 0);
    EXPECT_EQ(r.rawScores.count, 0);
    EXPECT_EQ(r.landmarkScore, 0);
    EXPECT_EQ(r.totalScore, r.orientationScore);
    EXPECT_GT(r.orientationScore, 0);
    FreeMatchResult(&r);
}

TEST(WindowUnconstrained, ByOffsetAndReach) {
    struct Case { SearchWindow w; int32_t expected; };
    const Case cases[] = {
        {{{0, 0, 0}, 30, 88, 96, 1, 0}, 1},   // inactive
        {{{0, 0, 0}, 30, 43, 43, 1, 1}, 1},   // 3 x 43 reaches 128
        {{{0, 0, 0}, 30, 42, 96, 1, 1}, 0},
        {{{0, 4, 0}, 30, 88, 96, 1, 1}, 0},   // offset
        {{{20, 0, 0}, 30, 88, 96, 1, 1}, 1},  // a rotated centre is no offset
    };
    for (const Case& c : cases) EXPECT_EQ(WindowUnconstrained(&c.w, 128, 128), c.expected) << c.w.xTolerance;
    EXPECT_EQ(WindowUnconstrained(nullptr, 128, 128), 1);
}

// Two stored views of one finger, with landmarks and without; a missing
// view gives the no-match record.
TEST(AlignViews, StoredViewsOfOneFinger) {
    emu::FingerGenerator generator(kSeed);
    const emu::SensorGeometry g{128, 128, 250};
    emu::Impression a = generator.impression(5, 0, g), b = generator.impression(5, 1, g);
    std::vector<uint8_t> reference, probe;
    for (int32_t mode : {1, 0}) {
        SetMatcherConfig(mode, 128, 128, 0, 0);
        MatcherImage ia{128, 128, 0, 0, a.pixels.data()}, ib{128, 128, 0, 0, b.pixels.data()};
        reference.assign(ViewFeatureBlobSize(), 0);
        probe.assign(ViewImageBlobSize(), 0);
        ASSERT_EQ(WriteViewFeatureBlob(&ia, reference.data(), reference.size()), 0);
        ASSERT_EQ(WriteViewImageBlob(&ib, probe.data(), probe.size()), 0);
        const SearchWindow window = ViewAlignmentWindow();
        AlignmentRecord pair{};
        ResetAlignmentRecord(&pair);
        ASSERT_EQ(AlignViews(reference.data(), reference.size(), probe.data(), probe.size(), &window, &pair), 0);
        EXPECT_GE(pair.registrationScore, -150);
        EXPECT_EQ(pair.rotationTolerance, 3);
        EXPECT_GT(pair.overlap, 0);
        if (mode == 1) {
            ASSERT_NE(pair.landmarkScores, nullptr);
            EXPECT_EQ(pair.landmarkScore, LandmarkFigure(pair.landmarkScores));
            EXPECT_GE(pair.score, pair.landmarkScore);
        } else {
            EXPECT_EQ(pair.score, pair.registrationScore);
            EXPECT_EQ(pair.landmarkScore, 0);
            EXPECT_EQ(pair.landmarkScores, nullptr);
        }
        // The recorded pose agrees with the ground truth within a block.
        const emu::Point2 c{64, 64};
        const emu::Point2 t = a.truth.toImage(b.truth.toMaster(c));
        EXPECT_NEAR(pair.dx, t.x - c.x, 6) << mode;
        EXPECT_NEAR(pair.dy, t.y - c.y, 6) << mode;
        FreeAlignmentRecord(&pair);
        ResetAlignmentRecord(&pair);
        EXPECT_EQ(AlignViews(nullptr, 0, probe.data(), probe.size(), &window, &pair), -1);
        EXPECT_EQ(pair.score, -4000);
        EXPECT_EQ(pair.referenceArea, 0);
        EXPECT_EQ(pair.dx, 0);
        FreeAlignmentRecord(&pair);
    }
}

}  // namespace
