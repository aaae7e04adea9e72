#include <benchmark/benchmark.h>

#include <vector>

#include "emu/fingergen.h"
#include "ofmatch/blobs.h"
#include "ofmatch/field.h"
#include "ofmatch/landmarks.h"

namespace {

struct Print {
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> cells = std::vector<uint8_t>(32 * 32);
    MatcherImage image{};
    OrientationMap map{};
    explicit Print(uint16_t dpi) {
        emu::FingerGenerator generator(42);
        pixels = generator.impression(3, 1, emu::SensorGeometry{128, 128, dpi}).pixels;
        image = MatcherImage{128, 128, 0, dpi == 500, pixels.data()};
        map = OrientationMap{0, 0, cells.data(), 32 * 32};
        ExtractOrientationMap(&image, 1, &map);
    }
};

// Preprocessing, field, change and rarity maps, site choice, five patches.
void BM_ExtractLandmarks128(benchmark::State& state) {
    const Print print(static_cast<uint16_t>(state.range(0)));
    LandmarkBlock block;
    for (auto _ : state) {
        ExtractLandmarks(&print.image, &print.map, &block);
        benchmark::DoNotOptimize(block);
    }
    state.counters["landmarks"] = block.count;
}
BENCHMARK(BM_ExtractLandmarks128)->Arg(250)->Arg(500)->Unit(benchmark::kMicrosecond);

// A field as registration and selection use it: built, histogram with
// roughness, change and rarity maps.
void BM_OrientationField128(benchmark::State& state) {
    const Print print(250);
    for (auto _ : state) {
        OrientationField field;
        OrientationHistogram histogram;
        BuildOrientationField(&print.map, 0, &field);
        ComputeOrientationHistogram(&field, &histogram);
        EnsureFieldWeightMap(&field);
        benchmark::DoNotOptimize(histogram.roughness);
        FreeOrientationField(&field);
    }
}
BENCHMARK(BM_OrientationField128)->Unit(benchmark::kMicrosecond);

void BM_BuildOrientationField128(benchmark::State& state) {
    const Print print(250);
    for (auto _ : state) {
        OrientationField field;
        BuildOrientationField(&print.map, 0, &field);
        benchmark::DoNotOptimize(field.box);
        FreeOrientationField(&field);
    }
}
BENCHMARK(BM_BuildOrientationField128)->Unit(benchmark::kMicrosecond);

// The whole ViewFeatureBlob: map extraction plus landmarks.
void BM_WriteViewFeatureBlob128(benchmark::State& state) {
    const Print print(250);
    SetMatcherConfig(1, 128, 128, 0, 0);
    std::vector<uint8_t> blob(ViewFeatureBlobSize());
    for (auto _ : state) {
        WriteViewFeatureBlob(&print.image, blob.data(), blob.size());
        benchmark::DoNotOptimize(blob.data());
    }
}
BENCHMARK(BM_WriteViewFeatureBlob128)->Unit(benchmark::kMicrosecond);

}  // namespace
