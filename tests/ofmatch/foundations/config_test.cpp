#include <gtest/gtest.h>

#include "ofmatch/config.h"

namespace {

struct Thresholds {
    int32_t mode;
    int32_t phase;
    int16_t viewAcceptance;
    int16_t edgeLink;
    int16_t walkFollow;
    int16_t overlap;
};

TEST(MatcherConfig, ThresholdTablesFollowModeAndPhase) {
    const Thresholds cases[] = {
        {0, 0, 500, 350, 150, 13},
        {0, 1, 800, 350, 150, 25},
        {1, 0, 180, 80, 80, 13},
        {1, 1, 280, 80, 80, 25},
    };
    for (const Thresholds& c : cases) {
        SetMatcherConfig(1, 128, 128, 0, 1);
        SetMatcherPhase(c.mode, c.phase);
        EXPECT_EQ(GetViewAcceptanceScore(), c.viewAcceptance) << c.mode << "/" << c.phase;
        EXPECT_EQ(GetEdgeLinkScore(), c.edgeLink);
        EXPECT_EQ(GetWalkFollowScore(), c.walkFollow);
        EXPECT_EQ(GetMinimumOverlapPercent(), c.overlap);
        EXPECT_EQ(GetMatcherBlobMode(), 1);
    }
}

TEST(MatcherConfig, SetResetsPhaseAndStoresGeometry) {
    SetMatcherPhase(0, 1);
    SetMatcherConfig(1, 96, 80, 4, 0);
    EXPECT_EQ(GetMatcherPhase(), 0);
    EXPECT_EQ(GetMatcherTableMode(), 1);
    const MatcherGeometry g = GetMatcherGeometry();
    EXPECT_EQ(g.width, 96);
    EXPECT_EQ(g.height, 80);
    EXPECT_EQ(g.border, 4);
    EXPECT_EQ(g.is500dpi, 0);
    EXPECT_EQ(GetMatcherInnerArea(), 88 * 72);
    EXPECT_EQ(GetMatcherPixelArea(), 96 * 80);
}

}  // namespace
