#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "emu/fingergen.h"
#include "ofmatch/field.h"
#include "ofmatch/orientation.h"
#include "ofmatch/register.h"

namespace {

struct View {
    OrientationField field{};
    View(emu::FingerGenerator& generator, uint32_t finger, uint32_t index, emu::SensorGeometry g) {
        const emu::Impression print = generator.impression(finger, index, g);
        MatcherImage image{static_cast<int16_t>(g.width), static_cast<int16_t>(g.height), 0, g.dpi == 500,
                           const_cast<uint8_t*>(print.pixels.data())};
        OrientationMap map{0, 0, nullptr, 0};
        ExtractOrientationMap(&image, 1, &map);
        BuildOrientationField(&map, g.dpi == 500, &field);
        FreeOrientationMap(&map);
    }
    ~View() { FreeOrientationField(&field); }
};

// range(0): side, range(1): dpi, range(2): 0 self, 1 same finger, 2 other finger.
void BM_RegisterOrientationFields(benchmark::State& state) {
    const emu::SensorGeometry g{static_cast<uint16_t>(state.range(0)), static_cast<uint16_t>(state.range(0)),
                                static_cast<uint16_t>(state.range(1))};
    const int64_t kind = state.range(2);
    emu::FingerGenerator generator(42);
    std::vector<std::unique_ptr<View>> references, probes;
    constexpr uint32_t kPairs = 8;
    for (uint32_t f = 0; f < kPairs; ++f) {
        references.push_back(std::make_unique<View>(generator, f, 0, g));
        const uint32_t finger = kind == 2 ? (f + 1) % kPairs : f;
        probes.push_back(std::make_unique<View>(generator, finger, kind == 0 ? 0 : 1, g));
    }
    RegistrationStats total{};
    int64_t calls = 0, score = 0;
    for (auto _ : state) {
        const uint32_t i = static_cast<uint32_t>(calls % kPairs);
        RegistrationResult result;
        RegistrationStats stats;
        RegisterOrientationFields(&references[i]->field, &probes[i]->field, nullptr, &result, nullptr, &stats);
        benchmark::DoNotOptimize(result);
        total.positions += stats.positions;
        total.pointEvaluations += stats.pointEvaluations;
        total.transforms += stats.transforms;
        total.earlyStops += stats.earlyStops;
        score += result.score;
        ++calls;
    }
    const double n = calls > 0 ? static_cast<double>(calls) : 1.0;
    state.counters["evaluations"] = static_cast<double>(total.pointEvaluations) / n;
    state.counters["positions"] = total.positions / n;
    state.counters["earlyStops"] = total.earlyStops / n;
    state.counters["canvases"] = total.transforms / n;
    state.counters["score"] = static_cast<double>(score) / n;
}
BENCHMARK(BM_RegisterOrientationFields)
    ->ArgNames({"side", "dpi", "pair"})
    ->Args({96, 250, 0})->Args({96, 250, 1})->Args({96, 250, 2})
    ->Args({128, 250, 0})->Args({128, 250, 1})->Args({128, 250, 2})
    ->Args({128, 500, 0})->Args({128, 500, 1})->Args({128, 500, 2})
    ->Unit(benchmark::kMillisecond);

}  // namespace
