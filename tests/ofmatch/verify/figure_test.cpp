#include <gtest/gtest.h>

#include <vector>

#include "ofmatch/verify.h"

namespace {

TEST(LandmarkFigure, WeightsSortedScoresAndNeverWraps) {
    struct Case { std::vector<int16_t> scores; uint16_t expected; };
    const Case cases[] = {
        {{50, 40}, 78},
        {{40, 50}, 78},                       // sorted first
        {{}, 0},
        {{100, 100, 100, 100, 100}, 277},     // 100 + 70 + 49 + 34 + 24
        {{30, -7, -7}, 22},                   // 30 - 5 (-4.9 rounds up to -5) - 3
        {{-7, -7, -7, -7, -7}, 0},            // weak landmarks: 0, not 65535 - 21
        {{-1}, 0},
        {{32767, 32767, 32767, 32767, 32767}, 65535},
    };
    for (const Case& c : cases) {
        ShortArray a;
        ASSERT_EQ(ShortArrayAlloc(&a, 5), 0);
        for (int16_t v : c.scores) a.items[a.count++] = v;
        EXPECT_EQ(LandmarkFigure(&a), c.expected) << c.scores.size();
        ShortArrayFree(&a);
    }
}

}  // namespace
