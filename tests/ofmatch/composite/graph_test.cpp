#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "compositetest/testkit.h"
#include "ofmatch/blobs.h"
#include "ofmatch/config.h"

namespace {

using namespace compositetest;

class Template {
public:
    Template() { std::memset(&t, 0, sizeof(t)); }
    ~Template() { FreeCompositeTemplate(&t); }
    CompositeTemplate t;
};

int16_t AddZeroView(CompositeTemplate* t, const char* id = "v") {
    std::vector<uint8_t> blob(static_cast<size_t>(t->viewBlobSize), 0);
    return AddViewBlob(t, id, blob.data(), static_cast<int32_t>(blob.size()));
}

int16_t Link(CompositeTemplate* t, int16_t a, int16_t b, int16_t ref, int16_t probe, int16_t overlap) {
    ViewPairRecord pair = Pair(a, b, ref, probe, overlap);
    const int16_t e = LinkViews(t, &pair);
    FreeAlignmentRecord(&pair.alignment);
    return e;
}

// Components as the pair records connect the views, worked out with a
// union-find of their own.
std::vector<int> ComponentsByPairs(const CompositeTemplate& t) {
    std::vector<int> parent(static_cast<size_t>(t.maxNodes));
    for (size_t i = 0; i < parent.size(); ++i) parent[i] = static_cast<int>(i);
    auto find = [&](int v) {
        while (parent[static_cast<size_t>(v)] != v) v = parent[static_cast<size_t>(v)];
        return v;
    };
    for (int16_t e = 0; e < t.pairs.count; ++e)
        if (const ViewPairRecord* p = t.pairs.slots[e]) parent[static_cast<size_t>(find(p->viewA))] = find(p->viewB);
    std::vector<int> roots(parent.size());
    for (size_t i = 0; i < parent.size(); ++i) roots[i] = t.views.slots[i] != nullptr ? find(static_cast<int>(i)) : -1;
    return roots;
}

TEST(CompositeGraph, RandomAddRemoveLinkAndPruneKeepEveryInvariant) {
    std::mt19937 rng(20261215);
    for (int16_t n : {2, 3, 5, 6}) {
        Template tpl;
        ASSERT_EQ(CreateCompositeTemplate(n, 1, &tpl.t), 0);
        for (int step = 0; step < 600; ++step) {
            const uint32_t op = rng() % 10;
            const auto a = static_cast<int16_t>(rng() % static_cast<uint32_t>(n));
            const auto b = static_cast<int16_t>(rng() % static_cast<uint32_t>(n));
            const bool bothPresent = tpl.t.views.slots[a] != nullptr && tpl.t.views.slots[b] != nullptr;
            int32_t region[2];
            if (op < 3) {
                const int16_t expected = SlotArrayFirstFree(tpl.t.views);
                ASSERT_EQ(AddZeroView(&tpl.t), expected);
            } else if (op < 7) {
                const bool room = SlotArrayFirstFree(tpl.t.pairs) >= 0;
                const int16_t e = Link(&tpl.t, a, b, 300, 280, static_cast<int16_t>(rng() % 200));
                ASSERT_EQ(e >= 0, bothPresent && a != b && room) << "step " << step;
            } else if (op < 9) {
                RemoveView(&tpl.t, a);
                ASSERT_EQ(tpl.t.views.slots[a], nullptr);
            } else if (rng() % 2 == 0) {
                PruneCompositeTemplate(&tpl.t);
            } else {
                FindBestRegion(&tpl.t, 1, region);
                ASSERT_EQ(UsedNodeCount(&tpl.t), region[0]);
            }
            ASSERT_EQ(GraphFaults(tpl.t), "") << "n " << n << " step " << step << " op " << op;

            int16_t labels[kCompositeMaxViews], sizes[kCompositeMaxViews];
            const int16_t components = LabelComponents(&tpl.t, labels, sizes);
            const std::vector<int> roots = ComponentsByPairs(tpl.t);
            int16_t counted = 0;
            for (int16_t c = 0; c < components; ++c) counted = static_cast<int16_t>(counted + sizes[c]);
            ASSERT_EQ(counted, UsedNodeCount(&tpl.t));
            for (int16_t u = 0; u < n; ++u)
                for (int16_t v = 0; v < n; ++v)
                    ASSERT_EQ(labels[u] >= 0 && labels[u] == labels[v], roots[static_cast<size_t>(u)] >= 0 &&
                                                                             roots[static_cast<size_t>(u)] ==
                                                                                 roots[static_cast<size_t>(v)]);
        }
    }
}

TEST(CompositeGraph, ComponentsAreNumberedByTheirLowestView) {
    Template tpl;
    ASSERT_EQ(CreateCompositeTemplate(6, 1, &tpl.t), 0);
    for (int i = 0; i < 6; ++i) AddZeroView(&tpl.t);
    Link(&tpl.t, 4, 1, 1, 1, 1);
    Link(&tpl.t, 5, 3, 1, 1, 1);
    Link(&tpl.t, 3, 0, 1, 1, 1);
    int16_t labels[kCompositeMaxViews], sizes[kCompositeMaxViews];
    ASSERT_EQ(LabelComponents(&tpl.t, labels, sizes), 3);
    EXPECT_EQ(std::vector<int16_t>(labels, labels + 6), (std::vector<int16_t>{0, 1, 2, 0, 1, 0}));
    EXPECT_EQ(std::vector<int16_t>(sizes, sizes + 3), (std::vector<int16_t>{3, 2, 1}));
}

struct RegionCase {
    const char* name;
    int16_t views;
    std::vector<std::vector<int16_t>> pairs;  // a, b, reference area, probe area, overlap
    int32_t count;
    int32_t coverage;
};

class CompositeRegion : public testing::TestWithParam<RegionCase> {};

TEST_P(CompositeRegion, CountsTheUnionOfTheLargestGroup) {
    const RegionCase& c = GetParam();
    Template tpl;
    ASSERT_EQ(CreateCompositeTemplate(6, 1, &tpl.t), 0);
    for (int16_t v = 0; v < c.views; ++v) AddZeroView(&tpl.t);
    for (const auto& p : c.pairs) ASSERT_GE(Link(&tpl.t, p[0], p[1], p[2], p[3], p[4]), 0);
    int32_t region[2] = {-1, -1};
    FindBestRegion(&tpl.t, 0, region);
    EXPECT_EQ(region[0], c.count);
    EXPECT_EQ(region[1], c.coverage);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompositeRegion,
    testing::Values(RegionCase{"Empty", 0, {}, 0, 0},
                    RegionCase{"FirstViewAlone", 1, {}, 1, 0},
                    RegionCase{"TwoOverlapping", 2, {{0, 1, 400, 300, 100}}, 2, 600},
                    // The second pair adds only the area of its new view b.
                    RegionCase{"Chain", 3, {{0, 1, 400, 300, 100}, {1, 2, 300, 350, 50}}, 3, 900},
                    // Here the new view is a.
                    RegionCase{"ChainBackwards", 3, {{0, 1, 400, 300, 100}, {2, 0, 250, 400, 70}}, 3, 780},
                    // A pair between two counted views adds nothing.
                    RegionCase{"Triangle", 3, {{0, 1, 400, 300, 100}, {1, 2, 300, 350, 50}, {0, 2, 400, 350, 90}}, 3,
                               900},
                    RegionCase{"NoOverlapIgnored", 2, {{0, 1, 400, 300, 0}}, 2, 0},
                    // Equal groups: the one with the lowest view wins.
                    RegionCase{"EqualGroupsFirstWins", 4, {{2, 3, 500, 500, 100}, {0, 1, 400, 300, 100}}, 2, 600},
                    RegionCase{"LargerGroupWins", 5, {{0, 1, 400, 300, 100}, {2, 3, 300, 300, 10}, {3, 4, 300, 300, 10}},
                               3, 880}),
    [](const testing::TestParamInfo<RegionCase>& info) { return info.param.name; });

TEST(CompositeRegion, RemovingOthersKeepsOnlyTheBestGroup) {
    Template tpl;
    ASSERT_EQ(CreateCompositeTemplate(5, 1, &tpl.t), 0);
    for (int i = 0; i < 5; ++i) AddZeroView(&tpl.t);
    Link(&tpl.t, 0, 4, 300, 300, 10);
    Link(&tpl.t, 1, 2, 300, 300, 10);
    Link(&tpl.t, 2, 3, 300, 300, 10);
    int32_t region[2];
    FindBestRegion(&tpl.t, 1, region);
    EXPECT_EQ(region[0], 3);
    EXPECT_EQ(UsedNodeCount(&tpl.t), 3);
    EXPECT_EQ(tpl.t.views.slots[0], nullptr);
    EXPECT_EQ(tpl.t.views.slots[4], nullptr);
    EXPECT_EQ(tpl.t.pairs.slots[0], nullptr);  // the pair of the removed views went with them
    EXPECT_EQ(GraphFaults(tpl.t), "");
}

TEST(CompositePruning, RanksByGroupEdgesAndOverlap) {
    Template tpl;
    ASSERT_EQ(CreateCompositeTemplate(6, 1, &tpl.t), 0);
    for (int i = 0; i < 6; ++i) AddZeroView(&tpl.t);
    Link(&tpl.t, 0, 1, 300, 300, 100);
    Link(&tpl.t, 1, 2, 300, 300, 600);
    Link(&tpl.t, 3, 4, 300, 300, 13000);  // overlap term capped at 255
    const int32_t expected[] = {3 * 2048 + 256 + 255 - 2, 3 * 2048 + 512 + 255 - 14, 3 * 2048 + 256 + 255 - 12,
                                2 * 2048 + 256 + 0,       2 * 2048 + 256 + 0,        2048 + 255};
    for (int16_t v = 0; v < 6; ++v) EXPECT_EQ(ViewRankKey(&tpl.t, v), expected[v]) << "view " << v;

    EXPECT_EQ(PruneCompositeTemplate(&tpl.t), 5);
    EXPECT_EQ(PruneCompositeTemplate(&tpl.t), -1) << "a slot is free now";
    AddZeroView(&tpl.t);
    Link(&tpl.t, 5, 2, 300, 300, 10);
    // Views 3 and 4 rank equal and lowest: the later slot goes.
    EXPECT_EQ(PruneCompositeTemplate(&tpl.t), 4);
    EXPECT_EQ(GraphFaults(tpl.t), "");
}

TEST(CompositePruning, KeepsAFullTemplateThatIsOneGroup) {
    Template tpl;
    ASSERT_EQ(CreateCompositeTemplate(3, 1, &tpl.t), 0);
    for (int i = 0; i < 3; ++i) AddZeroView(&tpl.t);
    Link(&tpl.t, 0, 1, 300, 300, 100);
    Link(&tpl.t, 2, 1, 300, 300, 100);
    EXPECT_EQ(PruneCompositeTemplate(&tpl.t), -1);
    EXPECT_EQ(AddZeroView(&tpl.t), -1) << "no free slot";
    EXPECT_EQ(UsedNodeCount(&tpl.t), 3);
}

TEST(CompositeTemplate, ClampsViewSlotsAndSetsTheConfiguration) {
    const struct {
        int16_t requested;
        int16_t slots;
    } cases[] = {{-3, 1}, {0, 1}, {1, 1}, {5, 5}, {6, 6}, {7, 6}, {32767, 6}};
    for (const auto& c : cases) {
        Template tpl;
        SetMatcherConfig(0, 96, 96, 2, 0);
        ASSERT_EQ(CreateCompositeTemplate(c.requested, 1, &tpl.t), 0);
        EXPECT_EQ(CompositeNodeSlots(&tpl.t), c.slots);
        EXPECT_EQ(tpl.t.pairs.count, c.slots * (c.slots - 1) / 2);
        EXPECT_EQ(tpl.t.viewBlobSize, 1366);
        EXPECT_EQ(GraphFaults(tpl.t), "");
        const MatcherGeometry g = GetMatcherGeometry();
        EXPECT_EQ(std::vector<int>({g.width, g.height, g.border, g.is500dpi, GetMatcherPhase()}),
                  std::vector<int>({128, 128, 0, 1, 0}));
    }
    Template mapOnly;
    ASSERT_EQ(CreateCompositeTemplate(5, 0, &mapOnly.t), 0);
    EXPECT_EQ(mapOnly.t.viewBlobSize, 1026);
}

TEST(CompositeTemplate, AddViewStoresTheTouchAndRefusesOtherGeometry) {
    Template tpl;
    ASSERT_EQ(CreateCompositeTemplate(2, 1, &tpl.t), 0);
    const MatcherImage& touch = Touch(7, 0);
    ASSERT_EQ(AddView(&tpl.t, &touch, "0123456789abcdefghijKLM"), 0);
    EXPECT_STREQ(tpl.t.views.slots[0]->transactionId, "0123456789abcdefghi");
    std::vector<uint8_t> expected(1366);
    ASSERT_EQ(WriteViewFeatureBlob(&touch, expected.data(), expected.size()), 0);
    EXPECT_EQ(std::vector<uint8_t>(tpl.t.views.slots[0]->blob, tpl.t.views.slots[0]->blob + 1366), expected);
    ASSERT_NE(tpl.t.imageCopies.slots[0], nullptr);
    EXPECT_EQ(tpl.t.imageCopies.slots[0]->blobLength, ViewImageBlobSize());

    MatcherImage other = touch;
    other.is500dpi = 0;
    EXPECT_EQ(AddView(&tpl.t, &other, "x"), -128);
    other = touch;
    other.width = 96;
    EXPECT_EQ(AddView(&tpl.t, &other, "x"), -128);
    EXPECT_EQ(UsedNodeCount(&tpl.t), 1);
    ASSERT_EQ(AddView(&tpl.t, &Touch(7, 1), "b"), 1);
    EXPECT_EQ(AddView(&tpl.t, &Touch(7, 2), "c"), -1);
    EXPECT_EQ(GraphFaults(tpl.t), "");

    RemoveView(&tpl.t, 0);
    EXPECT_EQ(tpl.t.imageCopies.slots[0], nullptr);
    EXPECT_EQ(AddView(&tpl.t, &Touch(7, 2), "c"), 0) << "the freed slot is reused";
}

TEST(CompositeMatchResult, CopiesDeeplyAndResetsToNoMatch) {
    CompositeMatchResult a, b;
    std::memset(&b, 0, sizeof(b));
    ASSERT_EQ(InitCompositeMatchResult(4, &a), 0);
    EXPECT_EQ(a.best.score, kNoMatchScore);
    EXPECT_EQ(a.matchedView, -1);
    ASSERT_EQ(a.views.count, 4);
    ShortArray scores;
    ASSERT_EQ(ShortArrayAlloc(&scores, 3), 0);
    ShortArrayFill(&scores, 9);
    a.best.landmarkScores = ShortArrayClone(&scores);
    a.views.slots[2]->landmarkScores = ShortArrayClone(&scores);
    a.views.slots[2]->score = 321;
    a.matchedView = 2;
    ASSERT_EQ(CopyCompositeMatchResult(&a, &b), 0);
    ASSERT_NE(b.views.slots[2]->landmarkScores, a.views.slots[2]->landmarkScores);
    EXPECT_EQ(b.views.slots[2]->landmarkScores->items[2], 9);
    EXPECT_EQ(b.views.slots[2]->score, 321);
    EXPECT_EQ(b.matchedView, 2);
    ResetCompositeMatchResult(&a);
    EXPECT_EQ(a.views.slots[2]->landmarkScores, nullptr);
    EXPECT_EQ(a.views.slots[2]->usable, 1);
    EXPECT_EQ(b.best.landmarkScores->count, 3);
    ShortArrayFree(&scores);
    FreeCompositeMatchResult(&a);
    FreeCompositeMatchResult(&b);
}

}  // namespace
