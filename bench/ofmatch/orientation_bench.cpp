#include <benchmark/benchmark.h>

#include <vector>

#include "emu/fingergen.h"
#include "ofmatch/coreangles.h"
#include "ofmatch/orientation.h"
#include "patterns/patterns.h"
#include "vask/arrays.h"
#include "vask/corepoint.h"

namespace {

std::vector<uint8_t> LoopImage(int side, double period, double noise) {
    return patterns::Render(patterns::Loop({side / 2.0 + 3, side / 2.0 - 8}, period), side, side, 90, noise, 11);
}

// The steps the segmentation runs per frame: block figures and smoothing.
void BM_BlockOrientation128(benchmark::State& state) {
    const auto pixels = LoopImage(128, 5, 30);
    std::vector<int16_t> coherence(32 * 32), angle(32 * 32);
    std::vector<uint16_t> energy(32 * 32);
    for (auto _ : state) {
        ComputeBlockOrientation(pixels.data(), 128, 128, 0, coherence.data(), angle.data(), energy.data());
        SmoothBlockOrientationDefault(coherence.data(), angle.data(), 32, 32, 0);
        benchmark::DoNotOptimize(angle.data());
    }
}
BENCHMARK(BM_BlockOrientation128);

// The whole map extraction; the disturbed 500-dpi image takes the
// enhancement pass (three extractions and two filter passes).
void BM_ExtractOrientationMap128(benchmark::State& state) {
    const bool disturbed = state.range(0) != 0;
    const auto pixels = disturbed ? patterns::Render(patterns::Loop({60, 40}, 9), 128, 128, 60, 220, 3) : LoopImage(128, 9, 30);
    std::vector<uint8_t> cells(32 * 32);
    for (auto _ : state) {
        OrientationMap map{0, 0, cells.data(), 32 * 32};
        ExtractOrientationMapRaw(pixels.data(), 128, 128, 0, 1, &map);
        benchmark::DoNotOptimize(cells.data());
    }
}
BENCHMARK(BM_ExtractOrientationMap128)->Arg(0)->Arg(1)->ArgName("enhanced");

// A synthetic print at 250 dpi (range 1) or the analytic loop (range 0).
std::vector<uint8_t> CoreSearchImage(int side, bool synthetic) {
    if (!synthetic) return LoopImage(side, 5, 30);
    emu::FingerGenerator generator(42);
    const emu::SensorGeometry g{static_cast<uint16_t>(side), static_cast<uint16_t>(side), 250};
    return generator.impression(3, 0, g).pixels;
}

void BM_FindCorePoint(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const int n = side / 4;
    const auto pixels = CoreSearchImage(side, state.range(1) != 0);
    std::vector<int16_t> coherence(n * n), angle(n * n), field(n * n, kCoreAngleBackground);
    std::vector<uint16_t> energy(n * n);
    ComputeBlockOrientation(pixels.data(), static_cast<int16_t>(side), static_cast<int16_t>(side), 0, coherence.data(),
                            angle.data(), energy.data());
    SmoothBlockOrientationDefault(coherence.data(), angle.data(), static_cast<int16_t>(n), static_cast<int16_t>(n), 0);
    OrientationToCoreAngles(coherence.data(), angle.data(), field.data(), static_cast<int16_t>(n),
                            static_cast<int16_t>(n));
    void** table = Alloc2DArray(nullptr, n, n, kArrayInt16);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) static_cast<int16_t*>(table[r])[c] = field[r * n + c];
    int32_t x = 0, y = 0, maxSum = 0, maxContrast = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FindCorePoint(reinterpret_cast<int16_t**>(table), &maxSum, &maxContrast, n, n, &x, &y));
    }
    Free2DArray(table);
}
BENCHMARK(BM_FindCorePoint)->ArgsProduct({{96, 128}, {0, 1}})->ArgNames({"side", "synthetic"});

}  // namespace
