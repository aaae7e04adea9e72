#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "ofmatch/config.h"
#include "print_views.h"

namespace {

constexpr uint64_t kCorpusSeed = 2026;
constexpr uint32_t kFingers = 20;
constexpr uint32_t kImpressions = 4;
// Genuine pairs within the matcher's reach by the generator's ground truth:
// turned by no more than the search window's rotation tolerance (30 turn
// units, about 21 degrees) and with at least this share of the probe's
// contact area on the reference's.
constexpr int32_t kReachRotation = 30;
constexpr double kReachCoverage = 0.6;
// Today 14-20 % of those pairs score below the enrolment threshold at
// 250 dpi and 30 % at 500 dpi: a 500-dpi view stays rigid (its fields are
// not refined), so the stretch of the skin between two touches, twice as
// many image pixels there as at 250 dpi, costs it more of its pairs.
constexpr double kReachRejects250 = 0.25;
constexpr double kReachRejects500 = 0.40;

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
    const testviews::Corpus& views = testviews::SharedCorpus(kCorpusSeed, kFingers, kImpressions, g);
    std::vector<int32_t> genuine, reachable, impostor;
    for (uint32_t f = 0; f < kFingers; ++f)
        for (uint32_t i = 0; i < kImpressions; ++i) {
            for (uint32_t j = 0; j < kImpressions; ++j) {
                if (i == j) continue;
                const int32_t score = testviews::MatchTotal(views[f][i]->image, views[f][j]->features);
                genuine.push_back(score);
                const testviews::TrueOverlap truth = testviews::TrueRelation(views[f][j]->print, views[f][i]->print);
                if (std::abs(truth.rotation) <= kReachRotation && truth.covered >= kReachCoverage)
                    reachable.push_back(score);
            }
            for (uint32_t other = 0; other < kFingers; ++other)
                if (other != f && i == 1)
                    impostor.push_back(testviews::MatchTotal(views[f][i]->image, views[other][0]->features));
        }
    const Rates enrol = At(genuine, impostor, enrolThreshold);
    const Rates match = At(genuine, impostor, matchThreshold);
    const Rates reach = At(reachable, impostor, enrolThreshold);
    const Rates reachAtMatch = At(reachable, impostor, matchThreshold);
    std::printf("%u x %u at %u dpi: %zu genuine (median %.0f), %zu impostor (median %.0f, max %d)\n", g.width,
                g.height, g.dpi, genuine.size(), Median(genuine), impostor.size(), Median(impostor),
                *std::max_element(impostor.begin(), impostor.end()));
    std::printf("  threshold %d: false match %.3f, false non-match %.3f\n", enrolThreshold, enrol.falseMatch,
                enrol.falseNonMatch);
    std::printf("  threshold %d: false match %.3f, false non-match %.3f\n", matchThreshold, match.falseMatch,
                match.falseNonMatch);
    std::printf("  within reach: %zu genuine pairs, false non-match %.3f at %d, %.3f at %d\n", reachable.size(),
                reach.falseNonMatch, enrolThreshold, reachAtMatch.falseNonMatch, matchThreshold);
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
    // No impostor reaches the match threshold and hardly any the enrolment
    // one. Pairs out of the matcher's reach (partial views far apart or
    // turned too far) are only reported; of those within it at most
    // kReachRejects250 (kReachRejects500) fall below the enrolment
    // threshold, so that a doubling of today's rejects fails.
    EXPECT_LE(enrol.falseMatch, 0.01);
    EXPECT_EQ(match.falseMatch, 0.0);
    ASSERT_GE(reachable.size(), genuine.size() / 4);
    EXPECT_LE(reach.falseNonMatch, g.dpi == 500 ? kReachRejects500 : kReachRejects250);
}

INSTANTIATE_TEST_SUITE_P(Geometries, ScoreDistributions,
                         ::testing::Values(emu::SensorGeometry{128, 128, 250}, emu::SensorGeometry{128, 128, 500},
                                           emu::SensorGeometry{96, 96, 250}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "at" + std::to_string(info.param.dpi) + "dpi";
                         });

}  // namespace
