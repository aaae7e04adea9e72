// Contact-area segmentation of one frame, as the operations manager runs it
// on every frame it analyses, and the whitening of an accepted frame.
// Budget: 10 ms per frame on one core; the aim is well under 1 ms.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "device/image/image_segmenter.h"
#include "emu/fingergen.h"

namespace {

std::unique_ptr<QVImageItem> PrintItem(uint16_t side, uint16_t dpi, uint32_t impression) {
    const emu::Impression imp = emu::FingerGenerator(7).impression(1, impression, {side, side, dpi});
    auto item = std::make_unique<QVImageItem>();
    std::memset(item.get(), 0, sizeof(QVImageItem));
    item->pixelOffset = kQVImagePixelOffset;
    item->columns = side;
    item->rows = side;
    item->resolutionDpi = dpi;
    std::memcpy(item->pixels, imp.pixels.data(), imp.pixels.size());
    return item;
}

// Full contact (impression 0) and a partial touch (impression 1); the
// 250-dpi frames include the core-point search.
void BM_SegmentFrame(benchmark::State& state) {
    auto item = PrintItem(static_cast<uint16_t>(state.range(0)), static_cast<uint16_t>(state.range(1)),
                          static_cast<uint32_t>(state.range(2)));
    for (auto _ : state) {
        CQVImageSegmenter segmenter(*item);
        benchmark::DoNotOptimize(segmenter.Coverage());
    }
}
BENCHMARK(BM_SegmentFrame)
    ->Args({96, 250, 0})
    ->Args({96, 250, 1})
    ->Args({128, 250, 0})
    ->Args({128, 250, 1})
    ->Args({128, 500, 0})
    ->ArgNames({"side", "dpi", "touch"})
    ->Unit(benchmark::kMicrosecond);

void BM_WhitenOutsideFinger(benchmark::State& state) {
    const auto original = PrintItem(128, 250, 1);
    CQVImageSegmenter segmenter(*original);
    auto item = std::make_unique<QVImageItem>(*original);
    for (auto _ : state) {
        segmenter.WhitenOutsideFinger(*item);
        benchmark::DoNotOptimize(item->pixels);
    }
}
BENCHMARK(BM_WhitenOutsideFinger)->Unit(benchmark::kMicrosecond);

}  // namespace
