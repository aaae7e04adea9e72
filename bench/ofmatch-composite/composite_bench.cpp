#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "emu/fingergen.h"
#include "ofmatch/blobs.h"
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

// Templates enrolled from touches of one finger, as the enrolment builds
// them, kept in their stored form.
struct Enrolled {
    emu::FingerGenerator generator{2026};
    std::vector<uint8_t> blob = std::vector<uint8_t>(kCompositeContainerSize);
    std::vector<uint8_t> probePixels;
    MatcherImage probe{};
    int32_t views = 0;
    Enrolled(uint32_t finger, uint32_t touches, uint32_t probeTouch) {
        CompositeTemplate t;
        CreateCompositeTemplate(5, 1, &t);
        for (uint32_t i = 0; i < touches; ++i) {
            std::vector<uint8_t> pixels = generator.impression(finger, i, emu::SensorGeometry{128, 128, 500}).pixels;
            const MatcherImage image{128, 128, 0, 1, pixels.data()};
            int32_t region[2];
            UpdateCompositeEnroll(&image, "t", &t, region);
        }
        views = UsedNodeCount(&t);
        WriteCompositeTemplate(&t, blob.data(), blob.size());
        FreeCompositeTemplate(&t);
        probePixels = generator.impression(finger, probeTouch, emu::SensorGeometry{128, 128, 500}).pixels;
        probe = MatcherImage{128, 128, 0, 1, probePixels.data()};
    }
};

// One enrolment step into a template of the views of four touches.
void BM_UpdateCompositeEnroll(benchmark::State& state) {
    Enrolled enrolled(3, 4, 6);
    int32_t region[2] = {0, 0};
    for (auto _ : state) {
        state.PauseTiming();
        CompositeTemplate t;
        ReadCompositeTemplate(enrolled.blob.data(), enrolled.blob.size(), &t);
        state.ResumeTiming();
        UpdateCompositeEnroll(&enrolled.probe, "new", &t, region);
        state.PauseTiming();
        FreeCompositeTemplate(&t);
        state.ResumeTiming();
    }
    state.counters["views"] = enrolled.views;
    state.counters["region"] = region[0];
}
BENCHMARK(BM_UpdateCompositeEnroll)->Unit(benchmark::kMillisecond);

// A genuine probe and an impostor against a template of six touches.
void BM_MatchImageToComposite(benchmark::State& state) {
    Enrolled enrolled(3, 6, 9);
    Enrolled other(40, 1, 0);
    const MatcherImage& probe = state.range(0) == 0 ? enrolled.probe : other.probe;
    CompositeTemplate t;
    ReadCompositeTemplate(enrolled.blob.data(), enrolled.blob.size(), &t);
    CompositeMatchResult result;
    InitCompositeMatchResult(t.maxNodes, &result);
    int32_t region[2], changed = 0;
    for (auto _ : state) {
        MatchImageToComposite(&probe, "probe", 0, &t, &result, region, &changed);
        benchmark::DoNotOptimize(result.best.score);
    }
    state.counters["views"] = enrolled.views;
    state.counters["score"] = result.best.score;
    FreeCompositeMatchResult(&result);
    FreeCompositeTemplate(&t);
}
BENCHMARK(BM_MatchImageToComposite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The first look of a one-to-many search at one candidate: the probe's
// orientation-map blob against a template of six touches.
void BM_PrescoreImageToComposite(benchmark::State& state) {
    Enrolled enrolled(3, 6, 9);
    std::vector<uint8_t> probe(static_cast<size_t>(OrientationMapBlobSize()));
    WriteOrientationMapBlob(&enrolled.probe, probe.data(), probe.size());
    CompositeTemplate t;
    ReadCompositeTemplate(enrolled.blob.data(), enrolled.blob.size(), &t);
    int32_t best = 0, difference = 0;
    for (auto _ : state) {
        PrescoreImageToComposite(probe.data(), probe.size(), &t, &best, &difference, 1);
        benchmark::DoNotOptimize(best);
    }
    state.counters["views"] = enrolled.views;
    state.counters["best"] = best;
    FreeCompositeTemplate(&t);
}
BENCHMARK(BM_PrescoreImageToComposite)->Unit(benchmark::kMicrosecond);

}  // namespace
