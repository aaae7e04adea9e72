#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "compositetest/testkit.h"
#include "ofmatch/composite_blob.h"
#include "ofmatch/config.h"

namespace {

using namespace compositetest;

struct Enrolled {
    CompositeTemplate t;
    std::vector<std::vector<int32_t>> regions;
    Enrolled(uint32_t finger, uint32_t touches, int16_t slots = 5) {
        CreateCompositeTemplate(slots, 1, &t);
        for (uint32_t i = 0; i < touches; ++i) {
            int32_t region[2] = {-1, -1};
            EXPECT_EQ(UpdateCompositeEnroll(&Touch(finger, i), ("t" + std::to_string(i)).c_str(), &t, region), 0);
            regions.push_back({region[0], region[1], UsedNodeCount(&t)});
            EXPECT_EQ(GraphFaults(t), "");
        }
    }
    ~Enrolled() { FreeCompositeTemplate(&t); }
};

struct Matched {
    int32_t status;
    int32_t score;
    int16_t view;
    int32_t changed;
    std::vector<int32_t> perView;
};

Matched Match(CompositeTemplate* t, const MatcherImage& probe, int32_t update = 0) {
    CompositeMatchResult result;
    InitCompositeMatchResult(t->maxNodes, &result);
    int32_t region[2] = {0, 0};
    Matched m{0, 0, -1, -7, {}};
    m.status = MatchImageToComposite(&probe, "probe", update, t, &result, region, &m.changed);
    m.score = result.best.score;
    m.view = result.matchedView;
    for (int16_t v = 0; v < result.views.count; ++v) m.perView.push_back(result.views.slots[v]->score);
    FreeCompositeMatchResult(&result);
    return m;
}

int16_t Components(const CompositeTemplate& t) {
    int16_t labels[kCompositeMaxViews], sizes[kCompositeMaxViews];
    return LabelComponents(&t, labels, sizes);
}

constexpr int32_t kMatchThreshold = 280;

TEST(CompositeScenario, GrowsOverTouchesOfOneFinger) {
    Enrolled e(3, 8);
    EXPECT_EQ(e.regions[0], (std::vector<int32_t>{1, 0, 1})) << "the first view is a region of one, no coverage";
    for (size_t i = 1; i < e.regions.size(); ++i) {
        EXPECT_GE(e.regions[i][0], e.regions[i - 1][0]) << "touch " << i;
        EXPECT_GE(e.regions[i][1], e.regions[i - 1][1]) << "touch " << i;
    }
    EXPECT_GE(e.regions.back()[0], 4);
    // A pairwise union never exceeds the views' own areas.
    EXPECT_LE(e.regions.back()[1], e.regions.back()[0] * 1024);
    // Each link is a pair record whose views are both in the graph.
    EXPECT_GE(SlotArrayUsed(e.t.pairs), e.regions.back()[0] - 1);
}

TEST(CompositeScenario, TheSameTouchTwiceAddsTooLittle) {
    Enrolled e(3, 2);
    int32_t region[2];
    const int16_t before = UsedNodeCount(&e.t);
    ASSERT_EQ(UpdateCompositeEnroll(&Touch(3, 1), "again", &e.t, region), 0);
    EXPECT_EQ(UsedNodeCount(&e.t), before);
    EXPECT_EQ(GraphFaults(e.t), "");
}

TEST(CompositeScenario, AnotherFingerIsRejectedAndADisjointTouchStartsItsOwnGroup) {
    Enrolled e(3, 3);
    const int32_t views = UsedNodeCount(&e.t);
    const int16_t groups = Components(e.t);
    // Matching with update: the other finger does not match and is not kept.
    const Matched other = Match(&e.t, Touch(151, 0), 1);
    EXPECT_EQ(other.status, 0);
    EXPECT_LT(other.score, kMatchThreshold);
    EXPECT_EQ(other.changed, 0);
    EXPECT_EQ(UsedNodeCount(&e.t), views);
    // Enrolled, it stays apart from the finger's group.
    int32_t region[2];
    ASSERT_EQ(UpdateCompositeEnroll(&Touch(151, 0), "other", &e.t, region), 0);
    EXPECT_EQ(Components(e.t), groups + 1);
    EXPECT_EQ(region[0], e.regions.back()[0]);
    EXPECT_EQ(region[1], e.regions.back()[1]);

    // Finger 2's second touch lies apart from its first.
    Enrolled disjoint(2, 2);
    EXPECT_EQ(UsedNodeCount(&disjoint.t), 2);
    EXPECT_EQ(Components(disjoint.t), 2);
}

TEST(CompositeScenario, PruningKeepsTheBestRegion) {
    // Finger 2 spreads over several groups: once all five slots are used,
    // a view outside the best region makes room.
    Enrolled e(2, 5);
    ASSERT_EQ(UsedNodeCount(&e.t), 5);
    int32_t region[2];
    FindBestRegion(&e.t, 0, region);
    ASSERT_LT(region[0], 5);
    int16_t labels[kCompositeMaxViews], sizes[kCompositeMaxViews];
    LabelComponents(&e.t, labels, sizes);
    int16_t best = 0;
    for (int16_t c = 1; c < kCompositeMaxViews; ++c)
        if (sizes[c] > sizes[best]) best = c;
    std::vector<std::string> kept;
    for (int16_t v = 0; v < 5; ++v)
        if (labels[v] == best) kept.push_back(e.t.views.slots[v]->transactionId);
    ASSERT_EQ(UpdateCompositeEnroll(&Touch(2, 5), "t5", &e.t, region), 0);
    for (const std::string& id : kept) {
        bool present = false;
        for (int16_t v = 0; v < 5; ++v)
            present = present || (e.t.views.slots[v] != nullptr && id == e.t.views.slots[v]->transactionId);
        EXPECT_TRUE(present) << id;
    }
    EXPECT_GE(region[0], static_cast<int32_t>(kept.size()));
}

TEST(CompositeScenario, AFullGroupTakesNoMoreViews) {
    Enrolled e(3, 8, 2);
    ASSERT_EQ(UsedNodeCount(&e.t), 2);
    ASSERT_EQ(Components(e.t), 1);
    std::string ids[2] = {e.t.views.slots[0]->transactionId, e.t.views.slots[1]->transactionId};
    int32_t region[2];
    ASSERT_EQ(UpdateCompositeEnroll(&Touch(3, 9), "more", &e.t, region), 0);
    EXPECT_EQ(region[0], 2);
    EXPECT_EQ(ids[0], e.t.views.slots[0]->transactionId);
    EXPECT_EQ(ids[1], e.t.views.slots[1]->transactionId);
}

TEST(CompositeScenario, UpdateKeepsAGenuineProbeThatAddsArea) {
    Enrolled e(1, 3);
    const int16_t before = UsedNodeCount(&e.t);
    const Matched m = Match(&e.t, Touch(1, 6), 1);
    EXPECT_GE(m.score, kMatchThreshold);
    EXPECT_EQ(m.changed, 1);
    EXPECT_EQ(UsedNodeCount(&e.t), before + 1);
    EXPECT_EQ(e.t.changed, 1);
    EXPECT_EQ(GraphFaults(e.t), "");
}

TEST(CompositeScenario, OtherGeometryLeavesEverythingUntouched) {
    Enrolled e(3, 2);
    MatcherImage other = Touch(3, 5);
    other.is500dpi = 0;
    CompositeMatchResult result;
    InitCompositeMatchResult(e.t.maxNodes, &result);
    result.best.score = 1234;
    int32_t region[2] = {-5, -5}, changed = -5;
    EXPECT_EQ(MatchImageToComposite(&other, "x", 1, &e.t, &result, region, &changed), -128);
    EXPECT_EQ(result.best.score, 1234);
    EXPECT_EQ(changed, -5);
    EXPECT_EQ(region[0], -5);
    other.width = 96;
    other.is500dpi = 1;
    EXPECT_EQ(UpdateCompositeEnroll(&other, "x", &e.t, region), -128);
    EXPECT_EQ(UsedNodeCount(&e.t), 2);
    FreeCompositeMatchResult(&result);
}

TEST(CompositeScenario, MatchesTheSameOnTheStoredForm) {
    Enrolled e(4, 6);
    std::vector<uint8_t> blob(kCompositeContainerSize);
    ASSERT_EQ(WriteCompositeTemplate(&e.t, blob.data(), blob.size()), 0);
    CompositeTemplate read;
    ASSERT_EQ(ReadCompositeTemplate(blob.data(), CompositeTemplateSize(blob.data(), blob.size()), &read), 0);
    for (const MatcherImage* probe : {&Touch(4, 9), &Touch(4, 10), &Touch(77, 0)}) {
        const Matched a = Match(&e.t, *probe), b = Match(&read, *probe);
        EXPECT_EQ(a.score, b.score);
        EXPECT_EQ(a.view, b.view);
        EXPECT_EQ(a.perView, b.perView);
    }
    FreeCompositeTemplate(&read);
}

// Map-only templates score by the summed registrations against their own
// acceptance threshold. 500-dpi map registrations are rigid: finger 1's
// touches still link under the skin's stretch between touches, finger 3's
// (the other tests' finger) no longer do.
TEST(CompositeScenario, MapOnlyTemplatesGrowAndMatch) {
    CompositeTemplate t;
    ASSERT_EQ(CreateCompositeTemplate(5, 0, &t), 0);
    int32_t region[2];
    for (uint32_t i = 0; i < 6; ++i) ASSERT_EQ(UpdateCompositeEnroll(&Touch(1, i), "m", &t, region), 0);
    EXPECT_GE(region[0], 2);
    EXPECT_GT(region[1], 0);
    EXPECT_EQ(GraphFaults(t), "");
    SetMatcherPhase(0, 1);
    const int32_t threshold = GetViewAcceptanceScore();
    EXPECT_GE(Match(&t, Touch(1, 9)).score, threshold);
    EXPECT_LT(Match(&t, Touch(53, 0)).score, threshold);
    FreeCompositeTemplate(&t);
}

// Six touches enrolled per finger; two later touches of it are genuine
// probes, and the first touches of the next five fingers impostors.
TEST(CompositeScenario, GenuineAndImpostorRatesOverTwentyFingers) {
    constexpr uint32_t kFingers = 20;
    int genuineAccepted = 0, genuine = 0, impostorAccepted = 0, impostor = 0;
    for (uint32_t f = 0; f < kFingers; ++f) {
        Enrolled e(200 + f, 6);
        for (uint32_t i : {8u, 9u}) {
            ++genuine;
            genuineAccepted += Match(&e.t, Touch(200 + f, i)).score >= kMatchThreshold;
        }
        for (uint32_t k = 1; k <= 5; ++k) {
            ++impostor;
            impostorAccepted += Match(&e.t, Touch(200 + (f + k) % kFingers, 0)).score >= kMatchThreshold;
        }
    }
    std::printf("composite of 6 touches, threshold %d: %d of %d genuine probes accepted, %d of %d impostors\n",
                kMatchThreshold, genuineAccepted, genuine, impostorAccepted, impostor);
    EXPECT_EQ(impostorAccepted, 0);
    EXPECT_GE(genuineAccepted * 10, genuine * 7);
}

}  // namespace
