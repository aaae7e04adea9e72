#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "emu/fingergen.h"
#include "ofmatch/composite.h"
#include "ofmatch/composite_blob.h"

namespace {

// A full template of views of one synthetic finger, every pair linked.
struct FullTemplate {
    std::vector<std::vector<uint8_t>> touches;
    CompositeTemplate t{};
    explicit FullTemplate(int16_t n) {
        emu::FingerGenerator generator(2026);
        CreateCompositeTemplate(n, 1, &t);
        for (int16_t v = 0; v < n; ++v) {
            touches.push_back(generator.impression(7, static_cast<uint32_t>(v), emu::SensorGeometry{128, 128, 500}).pixels);
            const MatcherImage image{128, 128, 0, 1, touches.back().data()};
            AddView(&t, &image, ("touch-" + std::to_string(v)).c_str());
        }
        for (int16_t b = 1; b < n; ++b)
            for (int16_t a = 0; a < b; ++a) {
                ViewPairRecord pair{};
                ResetAlignmentRecord(&pair.alignment);
                pair.viewA = a;
                pair.viewB = b;
                pair.alignment.rotationTolerance = pair.alignment.xTolerance = pair.alignment.yTolerance = 3;
                pair.alignment.referenceArea = pair.alignment.probeArea = 400;
                pair.alignment.overlap = 150;
                LinkViews(&t, &pair);
            }
    }
    ~FullTemplate() { FreeCompositeTemplate(&t); }
};

void BM_WriteCompositeTemplate(benchmark::State& state) {
    FullTemplate full(static_cast<int16_t>(state.range(0)));
    std::vector<uint8_t> out(kCompositeContainerSize);
    for (auto _ : state) {
        WriteCompositeTemplate(&full.t, out.data(), out.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(CompositeTemplateSize(out.data(), out.size()));
}
BENCHMARK(BM_WriteCompositeTemplate)->Arg(5)->Arg(6)->Unit(benchmark::kMicrosecond);

void BM_ReadCompositeTemplate(benchmark::State& state) {
    FullTemplate full(static_cast<int16_t>(state.range(0)));
    std::vector<uint8_t> out(kCompositeContainerSize);
    WriteCompositeTemplate(&full.t, out.data(), out.size());
    const size_t length = CompositeTemplateSize(out.data(), out.size());
    for (auto _ : state) {
        CompositeTemplate read;
        ReadCompositeTemplate(out.data(), length, &read);
        benchmark::DoNotOptimize(read.views.slots);
        FreeCompositeTemplate(&read);
    }
}
BENCHMARK(BM_ReadCompositeTemplate)->Arg(5)->Arg(6)->Unit(benchmark::kMicrosecond);

}  // namespace
