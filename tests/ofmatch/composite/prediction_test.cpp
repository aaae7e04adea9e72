#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "composite/walk.h"
#include "compositetest/testkit.h"

namespace {

using namespace compositetest;

struct Expected {
    int16_t view;
    int16_t rotation, dx, dy;
    int16_t tolerance;
};

struct PredictionCase {
    const char* name;
    int16_t start;
    int16_t startRotation, startDx, startDy;
    std::vector<std::vector<int16_t>> pairs;  // a, b, rotation, dx, dy
    std::vector<Expected> expected;           // in visiting order
};

class CompositePrediction : public testing::TestWithParam<PredictionCase> {};

// A pair record holds the pose of view b in view a's frame; walking from a
// view to its neighbour reads it the other way round when the walk starts
// at view a.
TEST_P(CompositePrediction, ComposesThePairsAlongTheWalk) {
    const PredictionCase& c = GetParam();
    CompositeTemplate t;
    Build(&t, 4, 1, 3, {}, true);
    for (const auto& p : c.pairs) {
        ViewPairRecord pair = Pair(p[0], p[1], 300, 300, 50);
        pair.alignment.rotation = p[2];
        pair.alignment.dx = p[3];
        pair.alignment.dy = p[4];
        pair.alignment.xTolerance = pair.alignment.yTolerance = 3;
        ASSERT_GE(LinkViews(&t, &pair), 0);
        FreeAlignmentRecord(&pair.alignment);
    }
    AlignmentRecord start{};
    ResetAlignmentRecord(&start);
    start.rotation = c.startRotation;
    start.dx = c.startDx;
    start.dy = c.startDy;
    start.rotationTolerance = start.xTolerance = start.yTolerance = 3;
    start.score = 250;
    start.probeArea = 400;
    ofm::ViewAlignments predicted;
    ofm::PredictAlignments(&t, c.start, start, &predicted);
    ASSERT_EQ(predicted.count, static_cast<int16_t>(c.expected.size() + 1));
    EXPECT_EQ(predicted.order[0], c.start);
    for (size_t i = 0; i < c.expected.size(); ++i) {
        const Expected& e = c.expected[i];
        ASSERT_EQ(predicted.order[i + 1], e.view);
        const AlignmentRecord& a = predicted.views[e.view];
        EXPECT_EQ(std::vector<int>({a.rotation, a.dx, a.dy}), std::vector<int>({e.rotation, e.dx, e.dy}))
            << "view " << e.view;
        EXPECT_EQ(std::vector<int>({a.rotationTolerance, a.xTolerance, a.yTolerance}),
                  std::vector<int>({e.tolerance, e.tolerance, e.tolerance}));
        EXPECT_EQ(a.score, 250);
        EXPECT_EQ(a.probeArea, 0);
    }
    ofm::FreeViewAlignments(&predicted);
    FreeCompositeTemplate(&t);
}

INSTANTIATE_TEST_SUITE_P(
    Chains, CompositePrediction,
    testing::Values(
        // From the probe view b of both pairs: each pair is used as it is.
        PredictionCase{"FromViewB", 1, 0, 10, 5, {{0, 1, 0, 40, 0}, {2, 1, 0, -20, 8}},
                       {{0, 0, 50, 5, 4}, {2, 0, -10, 13, 4}}},
        // From view a the first pair is inverted; tolerances grow by
        // (3 + 4) x 2/3, rounded to 5, one step further.
        PredictionCase{"FromViewAThenOn", 0, 0, 10, 5, {{0, 1, 0, 40, 0}, {2, 1, 0, -20, 8}},
                       {{1, 0, -30, 5, 4}, {2, 0, -50, 13, 5}}},
        // A quarter turn: the start's translation turns with the pair.
        PredictionCase{"QuarterTurn", 1, 0, 10, 0, {{0, 1, 128, 40, 0}}, {{0, 128, 40, 10, 4}}}),
    [](const testing::TestParamInfo<PredictionCase>& info) { return info.param.name; });

}  // namespace
