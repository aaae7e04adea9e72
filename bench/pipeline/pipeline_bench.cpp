// The image pipeline on one frame, as the sensor thread runs it on every
// image: all stages on, alike frames (so the average is taken), no stage
// images. Budget: 1 ms per frame on one core.
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/sensor/control_record.h"
#include "device/image/image_pipeline.h"
#include "emu/fingergen.h"

namespace {

constexpr uint8_t kConditionedChipId = 0x21;

void BM_ProcessImage(benchmark::State& state) {
    const auto side = static_cast<uint16_t>(state.range(0));
    const auto dpi = static_cast<uint16_t>(state.range(1));
    const emu::Impression imp = emu::FingerGenerator(7).impression(1, 0, {side, side, dpi});
    CQVImagePipeline pipeline({side, side, dpi});
    QVControlRecord record{};
    record.pipelineNormalise = 1;
    record.pipelineAveraging = 1;
    record.pipelineAveragingWeight = 25;
    record.pipelineSimilarityPercent = 80;
    record.pipelineSimilarityBits = 2;
    QVImageItem& raw = pipeline.buffer(QV_BUFFER_RAW);
    uint32_t frame = 0;
    for (auto _ : state) {
        std::memcpy(raw.pixels, imp.pixels.data(), imp.pixels.size());
        pipeline.ProcessImage(90, kConditionedChipId, record, ++frame, nullptr, nullptr);
        benchmark::DoNotOptimize(pipeline.buffer(QV_BUFFER_OUTPUT).pixels[0]);
    }
}
BENCHMARK(BM_ProcessImage)
    ->Args({96, 250})
    ->Args({128, 250})
    ->Args({128, 500})
    ->ArgNames({"side", "dpi"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
