// Where the enrolled finger stands in the Vask adapter's user search over
// 10, 100 and 1000 users (one adapter-made full template each): for later
// touches of enrolled fingers, spread over the list, the rank of the own
// template in the order the library's search leaves, the stage it reached
// there, the smallest first-stage count that lets it through the prescreen,
// and whether the adapter named it; for fingers nobody enrolled, whether
// the adapter named anyone.
//
// One iteration runs every touch; the figures are counters:
//   at1 .. at100  touches whose own template is within the first k of the order
//   compared, chosen, prescreened, unreached  the stage the own template reached
//   prescreen_n1_median  the median smallest first-stage count that reaches it
//   verifiable  touches that the own template accepts one to one
//   named, nobody, wrong  the adapter's answers to the touches
//   impostor_named, impostor_best  fingers nobody enrolled that the adapter
//     named, and the highest score x 100 one of them got
//   mated_ms, outsider_ms  the adapter's matching step per touch
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <numeric>
#include <vector>

#include "core/matcher/vask_matcher.h"
#include "emu/fingergen.h"
#include "matcher/vask_match.h"
#include "testsupport/impression_item.h"
#include "vask_corpus.h"

namespace {

using testsupport::ImageItemOf;

constexpr uint32_t kTouches = 20;
constexpr uint32_t kOutsiders = 40;
constexpr uint32_t kOutsiderBase = 5000;
constexpr uint16_t kThreshold = 60;  // of the default FAR limit

emu::FingerGenerator& Generator() {
    static emu::FingerGenerator generator(31);
    return generator;
}

const std::vector<std::vector<uint8_t>>& Templates(uint16_t side, uint32_t count) {
    static std::map<uint16_t, std::vector<std::vector<uint8_t>>> all;
    auto& out = all[side];
    CQVVaskMatcher matcher;
    while (out.size() < count) {
        std::vector<uint8_t> buffer(kQVVaskFullTemplateBytes);
        QVTemplateTarget target{{0, 0, 0, 0, buffer.data()}, kQVVaskFullTemplateBytes};
        QVImageQuality quality{};
        const auto f = static_cast<uint32_t>(out.size());
        matcher.CreateReferenceTemplate(ImageItemOf(Generator().impression(f, 0, {side, side, 250})).get(), nullptr,
                                        &quality, &target);
        out.push_back(std::move(buffer));
    }
    return out;
}

// The users' templates as the adapter and the library take them.
struct Gallery {
    Gallery(uint16_t side, uint32_t users) {
        const auto& made = Templates(side, users);
        for (uint32_t u = 0; u < users; ++u) {
            candidates.push_back({QV_TEMPLATE_VASK_FULL_REFERENCE, made[u].data(), kQVVaskFullTemplateBytes});
            templates.push_back(made[u].data());
            lengths.push_back(kQVVaskFullTemplateBytes);
        }
    }
    std::vector<QVVaskCandidate> candidates;
    std::vector<const uint8_t*> templates;
    std::vector<std::size_t> lengths;
};

struct Touch {
    uint32_t user;
    uint32_t index;
    std::unique_ptr<uint8_t[]> pixels;  // as the adapter hands them on
};

// For up to kTouches users spread over the list, the first later touch
// within the matcher's reach of the enrolled one.
std::vector<Touch> Touches(uint16_t side, uint32_t users) {
    const emu::SensorGeometry geometry{side, side, 250};
    const uint32_t spread = std::min(kTouches, users);
    std::vector<Touch> touches;
    for (uint32_t t = 0; t < spread; ++t) {
        const uint32_t user = t * users / spread + users / (2 * spread);
        const emu::Impression enrolled = Generator().impression(user, 0, geometry);
        for (uint32_t k = 1; k < 12; ++k) {
            const emu::Impression touch = Generator().impression(user, k, geometry);
            if (!vasktest::withinReach(enrolled.truth, touch.truth)) continue;
            touches.push_back({user, k, QVVaskPixels(*ImageItemOf(touch), true)});
            break;
        }
    }
    return touches;
}

// The library's marks, ranked as the adapter ranks them.
int Stage(float slot) {
    if (slot >= 0.0f) return 0;
    if (slot <= -3.0f) return 1;
    if (slot <= -2.0f) return 2;
    return 3;
}
const char* const kStageNames[] = {"compared", "chosen", "prescreened", "unreached"};

// The position of candidate `own` in the adapter's order of the slots.
std::size_t RankOf(const std::vector<float>& slots, std::size_t own) {
    std::vector<std::size_t> order(slots.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const int sa = Stage(slots[a]), sb = Stage(slots[b]);
        return sa != sb ? sa < sb : sa == 0 && slots[a] > slots[b];
    });
    return static_cast<std::size_t>(std::find(order.begin(), order.end(), own) - order.begin());
}

// The library's search alone, with the adapter's settings but the given
// first- and last-stage counts and no gates.
std::vector<float> SearchSlots(const Gallery& gallery, const uint8_t* pixels, int32_t sensorType, int32_t n1,
                               int32_t n2) {
    IQVVaskLibrary& library = QVVaskLibrary();
    CQVVaskSession session(library, nullptr);
    library.SetTemplateKind(3);
    library.SetMaxRotation(12);
    library.SetEarlyAccept(1);
    library.SetSearchLimits(n1, n2, 0);
    std::vector<float> scores(gallery.templates.size(), -1.0f);
    float quality = 0, strength = 0;
    library.Search(pixels, gallery.templates.data(), gallery.lengths.data(),
                   static_cast<int32_t>(gallery.templates.size()), &quality, &strength, scores.data(), sensorType);
    return scores;
}

// The smallest first-stage count with which the search reaches candidate `own`.
int32_t SmallestReachingN1(const Gallery& gallery, const uint8_t* pixels, int32_t sensorType, std::size_t own) {
    const auto reached = [&](int32_t n1) { return SearchSlots(gallery, pixels, sensorType, n1, 9)[own] != -1.0f; };
    int32_t lo = 1, hi = static_cast<int32_t>(gallery.templates.size());
    if (!reached(hi)) return hi + 1;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (reached(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// The one-to-one score of a template, as verify compares.
float OwnScore(const uint8_t* pixels, int32_t sensorType, const uint8_t* own) {
    IQVVaskLibrary& library = QVVaskLibrary();
    CQVVaskSession session(library, nullptr);
    library.SetTemplateKind(3);
    library.SetEarlyAccept(0);
    float quality = 0, strength = 0, score = 0;
    library.Verify(pixels, own, kQVVaskFullTemplateBytes, &quality, &strength, &score, sensorType);
    return score;
}

double Milliseconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

void BM_OwnTemplateStanding(benchmark::State& state) {
    const auto side = static_cast<uint16_t>(state.range(0));
    const auto users = static_cast<uint32_t>(state.range(1));
    const Gallery gallery(side, users);
    const std::vector<Touch> touches = Touches(side, users);
    const int32_t sensorType = QVVaskSensorType(side, side);
    const std::size_t cuts[] = {1, 5, 15, 50, 100};
    const char* const cutNames[] = {"at1", "at5", "at15", "at50", "at100"};
    for (auto _ : state) {
        double within[5] = {}, stages[4] = {}, verifiable = 0, named = 0, nobody = 0, wrong = 0, matedMs = 0;
        std::vector<int32_t> n1s;
        for (const Touch& touch : touches) {
            const auto start = std::chrono::steady_clock::now();
            const QVVaskMatchOutcome out =
                QVVaskMatch(QVVaskLibrary(), nullptr, touch.pixels.get(), sensorType, gallery.candidates, kThreshold);
            matedMs += Milliseconds(start);
            const float ownScore = OwnScore(touch.pixels.get(), sensorType, gallery.templates[touch.user]);
            verifiable += ownScore * 100.0f >= kThreshold;
            const std::size_t rank = RankOf(out.scores, touch.user);
            for (int c = 0; c < 5; ++c) within[c] += rank < cuts[c];
            stages[Stage(out.scores[touch.user])] += 1;
            const bool matched = out.bestScore * 100.0f >= kThreshold;
            named += matched && out.best == int32_t(touch.user);
            wrong += matched && out.best != int32_t(touch.user);
            nobody += !matched;
            n1s.push_back(SmallestReachingN1(gallery, touch.pixels.get(), sensorType, touch.user));
            std::fprintf(stderr, "%u users, finger %u touch %u: rank %zu, %s, n1 %d, one to one %.2f, best %d %.2f\n",
                         users, touch.user, touch.index, rank, kStageNames[Stage(out.scores[touch.user])],
                         n1s.back(), double(ownScore), out.best, double(out.bestScore));
        }
        double impostors = 0, impostorBest = 0, outsiderMs = 0;
        for (uint32_t o = 0; o < kOutsiders; ++o) {
            const auto pixels =
                QVVaskPixels(*ImageItemOf(Generator().impression(kOutsiderBase + o, 1, {side, side, 250})), true);
            const auto start = std::chrono::steady_clock::now();
            const QVVaskMatchOutcome out =
                QVVaskMatch(QVVaskLibrary(), nullptr, pixels.get(), sensorType, gallery.candidates, kThreshold);
            outsiderMs += Milliseconds(start);
            impostors += out.bestScore * 100.0f >= kThreshold;
            impostorBest = std::max(impostorBest, double(out.bestScore) * 100.0);
        }
        std::sort(n1s.begin(), n1s.end());
        for (int c = 0; c < 5; ++c) state.counters[cutNames[c]] = within[c];
        for (int s = 0; s < 4; ++s) state.counters[kStageNames[s]] = stages[s];
        state.counters["touches"] = double(touches.size());
        state.counters["prescreen_n1_median"] = n1s.empty() ? 0 : n1s[n1s.size() / 2];
        state.counters["verifiable"] = verifiable;
        state.counters["named"] = named;
        state.counters["nobody"] = nobody;
        state.counters["wrong"] = wrong;
        state.counters["impostor_named"] = impostors;
        state.counters["impostor_best"] = impostorBest;
        state.counters["mated_ms"] = touches.empty() ? 0 : matedMs / double(touches.size());
        state.counters["outsider_ms"] = outsiderMs / kOutsiders;
    }
}
BENCHMARK(BM_OwnTemplateStanding)
    ->ArgsProduct({{96, 128}, {10, 100, 1000}})
    ->ArgNames({"side", "users"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The stage the own template reaches in the library's search alone, under
// other first- and last-stage counts over the same touches (at15 and the
// stages as above; compared_per_touch: candidates the search compared in
// full). The time per iteration is that of all the touches' searches.
void BM_SearchLimits(benchmark::State& state) {
    const auto side = static_cast<uint16_t>(state.range(0));
    const auto users = static_cast<uint32_t>(state.range(1));
    const auto n1 = static_cast<int32_t>(state.range(2));
    const auto n2 = static_cast<int32_t>(state.range(3));
    const Gallery gallery(side, users);
    const std::vector<Touch> touches = Touches(side, users);
    const int32_t sensorType = QVVaskSensorType(side, side);
    double stages[4] = {}, top15 = 0, compared = 0;
    for (auto _ : state) {
        for (const Touch& touch : touches) {
            const std::vector<float> slots = SearchSlots(gallery, touch.pixels.get(), sensorType, n1, n2);
            stages[Stage(slots[touch.user])] += 1;
            top15 += RankOf(slots, touch.user) < 15;
            compared += double(std::count_if(slots.begin(), slots.end(), [](float s) { return s >= 0; }));
        }
    }
    for (int s = 0; s < 4; ++s) state.counters[kStageNames[s]] = stages[s];
    state.counters["at15"] = top15;
    state.counters["touches"] = double(touches.size());
    state.counters["compared_per_touch"] = touches.empty() ? 0 : compared / double(touches.size());
}
BENCHMARK(BM_SearchLimits)
    ->ArgsProduct({{96, 128}, {1000}, {75}, {9}})
    ->ArgsProduct({{96, 128}, {1000}, {1000}, {9, 25, 60, 150}})
    ->ArgNames({"side", "users", "n1", "n2"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
