#include <gtest/gtest.h>

#include <vector>

#include "ofmatch/field.h"
#include "ofmatch/refine.h"
#include "ofmatch/register.h"
#include "refine/stages.h"

namespace {

bool operator==(const Pose& a, const Pose& b) { return a.rotation == b.rotation && a.x == b.x && a.y == b.y; }

TEST(MakeDiscs, CentresAroundTheRectangleAndTheirLabels) {
    struct Case { BlockRect rect; int32_t sizeClass, is500dpi; int16_t d, e; int16_t x[4], y[4]; };
    const Case cases[] = {
        {{0, 0, 31, 31}, 2, 0, 7, 16, {8, 8, 23, 23}, {8, 23, 23, 8}},
        {{0, 0, 23, 23}, 1, 0, 6, 14, {5, 5, 18, 18}, {5, 18, 18, 5}},
        {{2, 4, 13, 15}, 0, 0, 3, 8, {4, 4, 11, 11}, {6, 13, 13, 6}},
        {{0, 0, 31, 31}, 0, 1, 6, 16, {8, 8, 23, 23}, {8, 23, 23, 8}},  // doubled at 500 dpi
    };
    for (const Case& c : cases) {
        DiscList discs;
        ASSERT_EQ(MakeDiscs(&c.rect, c.sizeClass, c.is500dpi, &discs), 0);
        EXPECT_EQ(discs.radius, c.d);
        EXPECT_EQ(discs.spacing, c.e);
        EXPECT_EQ(discs.radiusFigure, c.d * c.d * 8 / 5);
        ASSERT_EQ(discs.centres.count, 4);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(discs.centres.items[i].index, c.x[i]) << c.sizeClass << " disc " << i;
            EXPECT_EQ(discs.centres.items[i].score, c.y[i]) << c.sizeClass << " disc " << i;
        }
        FreeDiscs(&discs);
    }
    // Labels: the cells within the radius of each centre, 4 elsewhere.
    const BlockRect rect{0, 0, 31, 31};
    DiscList discs;
    ASSERT_EQ(MakeDiscs(&rect, 2, 0, &discs), 0);
    ShortMap labels;
    ASSERT_EQ(ShortMapAlloc(&labels, 32, 32), 0);
    LabelDiscs(&discs, &labels);
    std::vector<int> perLabel(5);
    for (int i = 0; i < 32 * 32; ++i) ++perLabel[labels.cells[i]];
    EXPECT_EQ(perLabel, (std::vector<int>{149, 149, 149, 149, 1024 - 4 * 149}));
    EXPECT_EQ(labels.cells[8 * 32 + 15], 0);   // 7 to the right of disc 0
    EXPECT_EQ(labels.cells[8 * 32 + 16], 3);   // 7 to the left of disc 3
    EXPECT_EQ(labels.cells[13 * 32 + 13], 4);  // (5, 5) off disc 0: 50 > 49
    ShortMapFree(&labels);
    FreeDiscs(&discs);
}

// A disc centre moves as the field does: a quarter turn takes an offset
// (8, 0) to (0, 8), pixels of translation count a quarter block each.
TEST(MoveDiscCentre, FollowsTheFieldsRotationSense) {
    struct Case { Pose pose; int16_t x, y, ex, ey; };
    const Case cases[] = {
        {{0, 0, 0}, 24, 16, 24, 16},   {{128, 0, 0}, 24, 16, 16, 24}, {{-128, 0, 0}, 24, 16, 16, 8},
        {{0, 8, -6}, 24, 16, 26, 15},  // -1.5 blocks rounds halves upward to -1
        {{256, 2, 0}, 20, 10, 13, 22},  // half a turn, half a block rounds up
    };
    for (const Case& c : cases) {
        int16_t x = 0, y = 0;
        MoveDiscCentre(c.pose, 16, 16, c.x, c.y, &x, &y);
        EXPECT_EQ(x, c.ex) << c.pose.rotation;
        EXPECT_EQ(y, c.ey) << c.pose.rotation;
    }
}

TEST(WeighDiscGroup, SupportDecidesTrust) {
    const Pose global{10, 20, 30};
    struct Case { int32_t covered, weight, total, bonus; int32_t usable; int32_t expectedTotal; Pose expected; };
    const Case cases[] = {
        {110, 80, 0, 2, 1, 24, {14, 28, 24}},   // exactly 110: usable as it stands, total + round(190/8)
        {109, 0, 90, 2, 1, 104, {12, 24, 27}},  // total 104: trust 54%, pulled halfway and a bit
        {60, 0, 120, 0, 1, 135, {13, 27, 25}},  // trust 85%
        {60, 0, 20, 0, 0, 35, {14, 28, 24}},    // total below 50
        {39, 400, 400, 0, 0, 460, {14, 28, 24}},  // too few points whatever the total
        {100, 0, 200, 0, 1, 225, {14, 28, 24}},   // trust saturates at 100%
    };
    for (const Case& c : cases) {
        DiscAlignment group{{14, 28, 24}, c.total, 0, 0};
        WeighDiscGroup(c.covered, c.weight, c.bonus, global, &group);
        EXPECT_EQ(group.usable, c.usable) << c.covered << "/" << c.total;
        EXPECT_EQ(group.total, c.expectedTotal) << c.covered << "/" << c.total;
        EXPECT_TRUE(group.pose == c.expected)
            << c.covered << "/" << c.total << ": " << group.pose.rotation << " " << group.pose.x << " " << group.pose.y;
    }
}

// Poses admitted in turn with the class 0 limits (rotation 5, x 6, y 10,
// x and y widths together 10).
TEST(ConsistencyTracker, GrowsWithinTheLimitsAndSplitsACombinedExcess) {
    struct Step { Pose in, out; int16_t low[3], high[3]; };
    const Step steps[] = {
        {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},        // the first sets the intervals
        {{2, 4, 3}, {2, 4, 3}, {0, 0, 0}, {2, 4, 3}},        // inside every limit: grown to it
        {{-9, -1, 0}, {-3, -1, 0}, {-3, -1, 0}, {2, 4, 3}},  // rotation clipped at high - 5
        {{0, 12, 0}, {0, 5, 0}, {-3, -1, 0}, {2, 5, 3}},     // x at low + 6; widths 6 + 3 fit 10
        // y 9 would make widths 6 + 9: excess 5, all from y (x did not grow),
        // y moves 5 toward its old centre 1 to 4, which grows y to 0..4.
        {{0, 0, 9}, {0, 0, 4}, {-3, -1, 0}, {2, 5, 4}},
        // x -4 and y -6: widths 9 + 10 (y clipped by its limit): excess 9,
        // growth 3 and 6: kx = 3, ky = 6; x moves to -1 (inside), y to 0.
        {{0, -4, -6}, {0, -1, 0}, {-3, -1, 0}, {2, 5, 4}},
    };
    ConsistencyTracker t;
    StartTracker(SpreadLimits{5, 6, 10, 10}, &t);
    for (const Step& s : steps) {
        Pose p = s.in;
        AdmitPose(&t, &p);
        EXPECT_TRUE(p == s.out) << s.in.rotation << "," << s.in.x << "," << s.in.y << " -> " << p.rotation << ","
                                << p.x << "," << p.y;
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(t.low[c], s.low[c]) << s.in.x << " component " << c;
            EXPECT_EQ(t.high[c], s.high[c]) << s.in.x << " component " << c;
        }
        EXPECT_LE(t.high[1] - t.low[1] + t.high[2] - t.low[2], 10);
    }
}

TEST(SpreadCorrections, KernelAndFieldAroundTheDiscs) {
    int16_t k[17];
    MakeSpreadKernel(8, k);
    EXPECT_EQ(std::vector<int16_t>(k, k + 9), (std::vector<int16_t>{64, 60, 50, 36, 24, 13, 7, 3, 1}));
    MakeSpreadKernel(14, k);  // steps round(32 i / 14) = 0, 2, 5, 7, 9, 11, 14, 16, 18, 21, ...
    EXPECT_EQ(std::vector<int16_t>(k, k + 15),
              (std::vector<int16_t>{64, 63, 58, 53, 47, 40, 30, 24, 18, 11, 8, 6, 4, 2, 1}));

    const BlockRect rect{0, 0, 31, 31};
    DiscList discs;
    ASSERT_EQ(MakeDiscs(&rect, 2, 0, &discs), 0);
    DisplacementField field;
    ASSERT_EQ(DisplacementFieldAlloc(&field, 32, 32, 2), 0);
    const Pose global{3, -4, 8};
    DiscAlignment groups[4] = {{{5, 0, 8}, 0, 0, 1}, {global, 0, 0, 1}, {{-50, 40, 40}, 0, 0, 0}, {global, 0, 0, 1}};
    SpreadCorrections(&discs, groups, global, &field);
    EXPECT_TRUE(field.pose == global);
    EXPECT_EQ(DisplacementFieldInUse(&field), 1);
    // Disc 0 at (8, 8) sits on map cell (18 - 8, 18 - 8) = (10, 10); its
    // correction (2, 4, 0) is whole there and gone 16 cells away; the unusable
    // disc 2 adds nothing.
    auto at = [&](const ShortMap& m, int c, int r) { return m.cells[r * field.columns + c]; };
    EXPECT_EQ(at(field.rotation, 10, 10), 2);
    EXPECT_EQ(at(field.x, 10, 10), 4);
    EXPECT_EQ(at(field.y, 10, 10), 0);
    EXPECT_EQ(at(field.x, 11, 10), 4);   // 4 x 64 x 63 / 4096 = 3.94
    EXPECT_EQ(at(field.x, 18, 10), 2);   // K[8] = 24: 4 x 24 x 64 / 4096 = 1.5, rounded up
    EXPECT_EQ(at(field.x, 26, 10), 0);
    EXPECT_EQ(at(field.x, 25, 25), 0);
    int nonzero = 0;
    for (int i = 0; i < field.columns * field.rows; ++i)
        nonzero += field.x.cells[i] != 0 || field.y.cells[i] != 0 || field.rotation.cells[i] != 0;
    EXPECT_GT(nonzero, 0);
    EXPECT_LE(nonzero, 33 * 33);

    // All corrections zero: the field is zero everywhere.
    for (DiscAlignment& g : groups) g = DiscAlignment{global, 0, 0, 1};
    SpreadCorrections(&discs, groups, global, &field);
    for (int i = 0; i < field.columns * field.rows; ++i) {
        ASSERT_EQ(field.x.cells[i], 0);
        ASSERT_EQ(field.y.cells[i], 0);
        ASSERT_EQ(field.rotation.cells[i], 0);
    }
    DisplacementFieldFree(&field);
    FreeDiscs(&discs);
}

TEST(MeasureDiscSupport, CountsThePointsOfOneGroupOnTheReference) {
    std::vector<uint8_t> cells(32 * 32, 40);
    for (int c = 0; c < 32; ++c) cells[c] = 0;  // top row background
    OrientationMap map{32, 32, cells.data(), 32 * 32};
    OrientationField a, b;
    ASSERT_EQ(BuildOrientationField(&map, 0, &a), 0);
    ASSERT_EQ(BuildOrientationField(&map, 0, &b), 0);
    ASSERT_EQ(EnsureFieldWeightMap(&a), 0);
    const BlockRect rect{0, 0, 31, 31};
    DiscList discs;
    ASSERT_EQ(MakeDiscs(&rect, 2, 0, &discs), 0);
    ShortMap labels;
    ASSERT_EQ(ShortMapAlloc(&labels, 32, 32), 0);
    LabelDiscs(&discs, &labels);
    int32_t n = 0, w = 0, expectedWeight = 0;
    for (int i = 0; i < 32 * 32; ++i)
        if (labels.cells[i] == 0) expectedWeight += a.weightMap.cells[i];
    MeasureDiscSupport(&a, &b, &labels, 0, Pose{0, 0, 0}, &n, &w);
    EXPECT_EQ(n, 149);
    EXPECT_EQ(w, expectedWeight);
    // 8 blocks down: disc 0's rows 1..15 land on rows 9..23, all foreground.
    MeasureDiscSupport(&a, &b, &labels, 0, Pose{0, 0, 32}, &n, &w);
    EXPECT_EQ(n, 149);
    // 8 blocks up: the rows that land above row 1 are lost.
    MeasureDiscSupport(&a, &b, &labels, 0, Pose{0, 0, -32}, &n, &w);
    EXPECT_LT(n, 149 / 2);
    MeasureDiscSupport(&a, &b, &labels, 4, Pose{0, 0, 0}, &n, &w);
    EXPECT_EQ(n, 1024 - 32 - 4 * 149);
    ShortMapFree(&labels);
    FreeDiscs(&discs);
    FreeOrientationField(&a);
    FreeOrientationField(&b);
}

}  // namespace

namespace {

// A uniform 32 x 32 field as reference and probe, the probe with class 2 discs.
struct UniformPair {
    std::vector<uint8_t> cells = std::vector<uint8_t>(32 * 32, 40);
    OrientationField a{}, b{};
    DiscList discs{};
    DisplacementField field{};
    UniformPair() {
        OrientationMap map{32, 32, cells.data(), 32 * 32};
        EXPECT_EQ(BuildOrientationField(&map, 0, &a), 0);
        EXPECT_EQ(BuildOrientationField(&map, 0, &b), 0);
        const BlockRect rect{0, 0, 31, 31};
        EXPECT_EQ(MakeDiscs(&rect, 2, 0, &discs), 0);
        b.discs = &discs;
        EXPECT_EQ(DisplacementFieldAlloc(&field, 32, 32, 2), 0);
    }
    ~UniformPair() {
        b.discs = nullptr;
        FreeDiscs(&discs);
        FreeOrientationField(&a);
        FreeOrientationField(&b);
        DisplacementFieldFree(&field);
    }
    // Correction at the map cell of disc i's centre.
    Pose At(int i) const {
        const int c = field.columns / 2 + discs.centres.items[i].index - discs.centreX;
        const int r = field.rows / 2 + discs.centres.items[i].score - discs.centreY;
        Pose p;
        DisplacementAt(&field, c, r, &p);
        return p;
    }
};

TEST(RefineDisplacement, ZeroCorrectionsLeaveTheProbeRigidAndTheBestGroupLeads) {
    const SpreadLimits limits{5, 6, 10, 10};
    const Pose global{0, 0, 0};
    {
        UniformPair p;
        DiscAlignment groups[4] = {{global, 100, 0, 0}, {global, 90, 0, 0}, {global, 80, 0, 0}, {global, 70, 0, 0}};
        ASSERT_EQ(RefineDisplacement(FieldPair{&p.a, &p.b}, global, groups, 2, limits, &p.field), 0);
        EXPECT_EQ(DisplacementFieldInUse(&p.field), 1);
        for (int i = 0; i < p.field.columns * p.field.rows; ++i)
            ASSERT_TRUE(p.field.x.cells[i] == 0 && p.field.y.cells[i] == 0 && p.field.rotation.cells[i] == 0);
        for (const DiscAlignment& g : groups) EXPECT_EQ(g.covered, 149);
    }
    // Disc 0 (x + 9) against disc 2 (x 0): whichever has the higher total
    // keeps its pose, the other is brought within the x limit of 6.
    struct Case { int32_t total0, total2, x0, x2; };
    for (const Case c : {Case{500, 100, 9, 3}, Case{100, 500, 6, 0}}) {
        UniformPair p;
        DiscAlignment groups[4] = {
            {{0, 9, 0}, c.total0, 0, 0}, {global, 0, 0, 0}, {global, c.total2, 0, 0}, {global, 0, 0, 0}};
        ASSERT_EQ(RefineDisplacement(FieldPair{&p.a, &p.b}, global, groups, 2, limits, &p.field), 0);
        EXPECT_EQ(groups[0].pose.x, c.x0);
        EXPECT_EQ(groups[2].pose.x, c.x2);
        EXPECT_EQ(p.At(0).x, c.x0);
        EXPECT_EQ(p.At(2).x, c.x2);
    }
    // Without discs, or with discs that miss the reference, the field stays rigid or zero.
    {
        UniformPair p;
        p.b.discs = nullptr;
        DiscAlignment groups[4] = {{{3, 3, 3}, 500, 0, 0}, {global, 0, 0, 0}, {global, 0, 0, 0}, {global, 0, 0, 0}};
        ASSERT_EQ(RefineDisplacement(FieldPair{&p.a, &p.b}, Pose{1, 2, 3}, groups, 2, limits, &p.field), 0);
        EXPECT_EQ(p.field.rigid, 1);
        EXPECT_EQ(p.field.pose.x, 2);
        p.b.discs = &p.discs;
    }
    {
        UniformPair p;
        const Pose away{0, 4 * 40, 0};
        DiscAlignment groups[4] = {{{3, 170, 3}, 500, 0, 0}, {away, 0, 0, 0}, {away, 0, 0, 0}, {away, 0, 0, 0}};
        ASSERT_EQ(RefineDisplacement(FieldPair{&p.a, &p.b}, away, groups, 2, limits, &p.field), 0);
        EXPECT_EQ(groups[0].usable, 0);
        EXPECT_EQ(p.At(0).x, 0);
    }
}

}  // namespace

namespace {

// The final score sees the moved probe only where the search could have
// laid it onto the reference: the reference rectangle moved by the window
// centre and grown by each tolerance on its own axis, whether the probe was
// refined or moved rigidly.
TEST(ScoreMovedProbe, CountsTheProbeWithinTheWindowAxisByAxis) {
    std::vector<uint8_t> reference(8 * 8, 40), probe(24 * 8, 40);
    OrientationMap referenceMap{8, 8, reference.data(), 8 * 8}, probeMap{24, 8, probe.data(), 24 * 8};
    OrientationField a{}, b{};
    ASSERT_EQ(BuildOrientationField(&referenceMap, 0, &a), 0);
    ASSERT_EQ(BuildOrientationField(&probeMap, 0, &b), 0);
    RegistrationParams p{};
    p.aColumns = 8;
    p.aRows = 8;
    p.aRect = BlockRect{0, 0, 7, 7};
    p.bRect = BlockRect{0, 0, 23, 7};
    p.searchWindow = SearchWindow{Pose{0, 0, 0}, 3, 1, 4, 0, 1};
    p.twoWayRule = 1;
    p.sizeFigure = 16;
    BuildScoreTable(0, 2, 0, &p.table);
    // Half a block to the right: the probe's 24 columns are cut to the 8 of
    // the reference and one more on each side; its 8 rows stay whole.
    for (const int32_t rigid : {1, 0}) {
        DisplacementField moved{};
        ASSERT_EQ(DisplacementFieldAlloc(&moved, 24, 8, 2), 0);
        SetRigid(Pose{0, 2, 0}, &moved);
        moved.rigid = rigid;
        RegistrationResult result{};
        ASSERT_EQ(ofm::ScoreMovedProbe(FieldPair{&a, &b}, p, moved, &result), 0);
        EXPECT_EQ(result.probeArea, 10 * 8) << "rigid " << rigid;
        EXPECT_EQ(result.referenceArea, 8 * 8) << "rigid " << rigid;
        DisplacementFieldFree(&moved);
    }
    FreeOrientationField(&a);
    FreeOrientationField(&b);
}

}  // namespace
