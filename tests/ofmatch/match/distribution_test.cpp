#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "ofmatch/config.h"
#include "print_views.h"

namespace {

constexpr uint64_t kSeed = 2026;
constexpr uint32_t kFingers = 20;
constexpr uint32_t kImpressions = 4;

struct Rates {
    double falseMatch;
    double falseNonMatch;
};

Rates At(const std::vector<int32_t>& genuine, const std::vector<int32_t>& impostor, int32_t threshold) {
    const auto above = [threshold](int32_t s) { return s >= threshold; };
    const double fm = static_cast<double>(std::count_if(impostor.begin(), impostor.end(), above)) / impostor.size();
    const double fnm =
        1.0 - static_cast<double>(std::count_if(genuine.begin(), genuine.end(), above)) / genuine.size();
    return Rates{fm, fnm};
}

double Median(std::vector<int32_t> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Every impression against the stored view of every other impression of
// its finger (genuine) and against the first view of every other finger
// (impostor). The view-acceptance thresholds (180 at enrolment, 280 at
// matching, landmarks on) are marked in the printed table.
class ScoreDistributions : public ::testing::TestWithParam<emu::SensorGeometry> {};

TEST_P(ScoreDistributions, GenuineAndImpostorScoresSeparate) {
    const emu::SensorGeometry g = GetParam();
    SetMatcherConfig(1, static_cast<int16_t>(g.width), static_cast<int16_t>(g.height), 0, g.dpi == 500);
    SetMatcherPhase(1, 0);
    const int32_t enrolThreshold = GetViewAcceptanceScore();
    SetMatcherPhase(1, 1);
    const int32_t matchThreshold = GetViewAcceptanceScore();
    emu::FingerGenerator generator(kSeed);
    std::vector<std::vector<std::unique_ptr<testviews::PrintView>>> views(kFingers);
    for (uint32_t f = 0; f < kFingers; ++f)
        for (uint32_t i = 0; i < kImpressions; ++i)
            views[f].push_back(std::make_unique<testviews::PrintView>(generator, f, i, g));
    std::vector<int32_t> genuine, impostor;
    for (uint32_t f = 0; f < kFingers; ++f)
        for (uint32_t i = 0; i < kImpressions; ++i) {
            for (uint32_t j = 0; j < kImpressions; ++j)
                if (i != j) genuine.push_back(testviews::MatchTotal(views[f][i]->image, views[f][j]->features));
            for (uint32_t other = 0; other < kFingers; ++other)
                if (other != f && i == 1)
                    impostor.push_back(testviews::MatchTotal(views[f][i]->image, views[other][0]->features));
        }
    const Rates enrol = At(genuine, impostor, enrolThreshold);
    const Rates match = At(genuine, impostor, matchThreshold);
    std::printf("%u x %u at %u dpi: %zu genuine (median %.0f), %zu impostor (median %.0f, max %d)\n", g.width,
                g.height, g.dpi, genuine.size(), Median(genuine), impostor.size(), Median(impostor),
                *std::max_element(impostor.begin(), impostor.end()));
    std::printf("  threshold %d: false match %.3f, false non-match %.3f\n", enrolThreshold, enrol.falseMatch,
                enrol.falseNonMatch);
    std::printf("  threshold %d: false match %.3f, false non-match %.3f\n", matchThreshold, match.falseMatch,
                match.falseNonMatch);
    std::printf("  histogram (bins of 40): score genuine impostor\n");
    for (int32_t lo = 0; lo < 600; lo += 40) {
        const auto in = [lo](int32_t s) { return s >= lo && (s < lo + 40 || lo == 560); };
        std::printf("  %4d%s %5ld %5ld\n", lo,
                    lo <= enrolThreshold && enrolThreshold < lo + 40   ? " E"
                    : lo <= matchThreshold && matchThreshold < lo + 40 ? " M"
                                                                       : "  ",
                    std::count_if(genuine.begin(), genuine.end(), in),
                    std::count_if(impostor.begin(), impostor.end(), in));
    }
    // Many genuine pairs barely overlap (partial views up to 20 degrees
    // apart), so the rates here are about separation, not about accuracy:
    // no impostor reaches either threshold, and a good share of the genuine
    // scores lie above the best impostor.
    const int32_t bestImpostor = *std::max_element(impostor.begin(), impostor.end());
    const auto aboveImpostors = std::count_if(genuine.begin(), genuine.end(), [&](int32_t s) { return s > bestImpostor; });
    EXPECT_LE(enrol.falseMatch, 0.01);
    EXPECT_EQ(match.falseMatch, 0.0);
    EXPECT_LE(enrol.falseNonMatch, 0.65);
    EXPECT_GE(aboveImpostors * 100, static_cast<long>(genuine.size()) * 35);
    EXPECT_GT(Median(genuine), Median(impostor));
}

INSTANTIATE_TEST_SUITE_P(Geometries, ScoreDistributions,
                         ::testing::Values(emu::SensorGeometry{128, 128, 250}, emu::SensorGeometry{128, 128, 500},
                                           emu::SensorGeometry{96, 96, 250}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "at" + std::to_string(info.param.dpi) + "dpi";
                         });

}  // namespace
