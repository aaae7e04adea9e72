#include <gtest/gtest.h>

#include "field_maps.h"
#include "ofmatch/register.h"

namespace {

using fieldtest::Field;

RegistrationParams Params(int32_t twoWayRule) {
    RegistrationParams p{};
    p.twoWayRule = twoWayRule;
    p.sizeFigure = 24;
    BuildScoreTable(0, 2, 0, &p.table);
    return p;
}

// Blocks shifted off the fixed field, or onto its background, count as
// uncovered and only the covered ones score.
TEST(ScoreOverlap, CountsCoveredAndUncoveredBlocks) {
    struct Case {
        int16_t shift[2];
        int32_t covered, uncovered;
    };
    const Case cases[] = {{{0, 0}, 16 * 16 - 16, 16}, {{3, 0}, 13 * 16 - 13, 3 * 16 + 13}, {{-2, -5}, 14 * 10, 16 * 16 - 14 * 10},
                          {{16, 0}, 0, 256}};
    // The fixed field lacks its first row.
    Field fixed(16, 16, [](int r, int) { return r == 0 ? 0 : 70; });
    const RegistrationParams p = Params(1);
    for (const Case& k : cases) {
        Field moving(16, 16, [](int, int) { return 70; });
        int32_t score, coverage, counts[2];
        ASSERT_EQ(ScoreOverlap(&fixed.field, &moving.field, k.shift, &p, &score, &coverage, counts), 0);
        EXPECT_EQ(counts[0], k.covered) << k.shift[0] << "," << k.shift[1];
        EXPECT_EQ(counts[1], k.uncovered);
    }
    // Crossing angles score the no-match value per block.
    Field crossing(16, 16, [](int, int) { return 70 + 128; });
    int32_t same, crossed, coverage, counts[2];
    const int16_t zero[2] = {0, 0};
    Field moving(16, 16, [](int, int) { return 70; });
    ASSERT_EQ(ScoreOverlap(&fixed.field, &moving.field, zero, &p, &same, &coverage, counts), 0);
    ASSERT_EQ(ScoreOverlap(&fixed.field, &crossing.field, zero, &p, &crossed, &coverage, counts), 0);
    EXPECT_EQ((same - crossed) * 8, (31 - p.table.noMatch) * 240);
}

// Small fields take the weaker direction plus both coverage terms; 500-dpi
// fields the stronger direction alone. A probe covering a quarter of the
// reference fits well one way and poorly the other.
TEST(FinalScore, TwoWayRuleAgainstTheBetterDirection) {
    Field reference(16, 16, [](int r, int c) { return 30 + 4 * r + c; });
    Field probe(8, 8, [](int r, int c) { return 30 + 4 * (r + 4) + c + 4; });
    const int16_t forward[2] = {0, 0};
    const int16_t backward[2] = {0, 0};
    for (const int32_t rule : {1, 0}) {
        const RegistrationParams p = Params(rule);
        int32_t s1, c1, n1[2], s2, c2, n2[2];
        ASSERT_EQ(ScoreOverlap(&reference.field, &probe.field, forward, &p, &s1, &c1, n1), 0);
        ASSERT_EQ(ScoreOverlap(&probe.field, &reference.field, backward, &p, &s2, &c2, n2), 0);
        ASSERT_EQ(n1[0], 64);
        ASSERT_EQ(n2[0], 64);
        ASSERT_NE(s1, s2);
        RegistrationResult r{};
        ASSERT_EQ(FinalScore(&probe.field, &reference.field, &p, Pose{0, 3, 2}, &r), 0);
        EXPECT_EQ(r.score, rule ? std::min(s1, s2) + c1 + c2 : std::max(s1, s2));
        EXPECT_EQ(r.probeArea, 64);
        EXPECT_EQ(r.referenceArea, 256);
        EXPECT_EQ(r.overlap, 64);
    }
}

}  // namespace
