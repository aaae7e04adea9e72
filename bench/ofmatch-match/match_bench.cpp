#include <benchmark/benchmark.h>

#include "emu/fingergen.h"
#include "ofmatch/blobs.h"
#include "ofmatch/match.h"

namespace {

MatcherImage ImageOf(emu::Impression& print) {
    const emu::SensorGeometry g = print.geometry;
    return MatcherImage{static_cast<int16_t>(g.width), static_cast<int16_t>(g.height), 0, g.dpi == 500,
                        print.pixels.data()};
}

// The first finger whose second impression matches its first well, so
// that the genuine case runs the whole search and the landmark search.
uint32_t WellMatchingFinger(emu::FingerGenerator& generator, emu::SensorGeometry g) {
    for (uint32_t finger = 0; finger < 30; ++finger) {
        emu::Impression a = generator.impression(finger, 0, g), b = generator.impression(finger, 1, g);
        MatcherImage ia = ImageOf(a), ib = ImageOf(b);
        ViewFeatures view;
        ClearViewFeatures(&view);
        ExtractViewFeatures(&ia, &view);
        FeatureMatchResult result;
        InitMatchResult(&result);
        MatchImageToView(&ib, &view, &result);
        const bool good = result.totalScore >= 280;
        FreeMatchResult(&result);
        FreeViewFeatures(&view);
        if (good) return finger;
    }
    return 0;
}

// A genuine pair (another impression of the finger) and an impostor pair,
// for each sensor geometry.
void BM_MatchImageToView(benchmark::State& state) {
    const emu::SensorGeometry g{static_cast<uint16_t>(state.range(0)), static_cast<uint16_t>(state.range(0)),
                                static_cast<uint16_t>(state.range(1))};
    const bool genuine = state.range(2) != 0;
    emu::FingerGenerator generator(99);
    const uint32_t finger = WellMatchingFinger(generator, g);
    emu::Impression stored = generator.impression(finger, 0, g);
    emu::Impression probe = generator.impression(genuine ? finger : finger + 1, 1, g);
    MatcherImage storedImage = ImageOf(stored);
    MatcherImage probeImage = ImageOf(probe);
    ViewFeatures view;
    ClearViewFeatures(&view);
    if (ExtractViewFeatures(&storedImage, &view) != 0) state.SkipWithError("no view");
    FeatureMatchResult result;
    InitMatchResult(&result);
    for (auto _ : state) {
        MatchImageToView(&probeImage, &view, &result);
        benchmark::DoNotOptimize(result.totalScore);
    }
    state.counters["total"] = result.totalScore;
    FreeMatchResult(&result);
    FreeViewFeatures(&view);
}
BENCHMARK(BM_MatchImageToView)
    ->ArgNames({"side", "dpi", "genuine"})
    ->Args({128, 250, 1})
    ->Args({128, 250, 0})
    ->Args({128, 500, 1})
    ->Args({128, 500, 0})
    ->Args({96, 250, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
