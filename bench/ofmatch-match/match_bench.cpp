#include <benchmark/benchmark.h>

#include "emu/fingergen.h"
#include "ofmatch/blobs.h"
#include "ofmatch/match.h"

namespace {

// A genuine pair (another impression of the finger) and an impostor pair,
// for each sensor geometry: the search stops early on neither.
void BM_MatchImageToView(benchmark::State& state) {
    const emu::SensorGeometry g{static_cast<uint16_t>(state.range(0)), static_cast<uint16_t>(state.range(0)),
                                static_cast<uint16_t>(state.range(1))};
    const bool genuine = state.range(2) != 0;
    emu::FingerGenerator generator(99);
    emu::Impression stored = generator.impression(1, 0, g);
    emu::Impression probe = generator.impression(genuine ? 1 : 2, 1, g);
    MatcherImage storedImage{static_cast<int16_t>(g.width), static_cast<int16_t>(g.height), 0, g.dpi == 500,
                             stored.pixels.data()};
    MatcherImage probeImage{static_cast<int16_t>(g.width), static_cast<int16_t>(g.height), 0, g.dpi == 500,
                            probe.pixels.data()};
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
