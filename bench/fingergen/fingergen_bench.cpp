// Cost of one master fingerprint, and of one impression of a master already
// drawn, at every chip geometry. Targets: a master within 50 ms, an
// impression about 2 ms, on one core.

#include <benchmark/benchmark.h>

#include "emu/fingergen.h"

namespace {

void BM_Master(benchmark::State& state) {
  std::uint32_t finger = 0;
  for (auto _ : state) benchmark::DoNotOptimize(emu::FingerGenerator::makeMaster(1, finger++));
  state.SetLabel("344x440 at 500 dpi");
}
BENCHMARK(BM_Master)->Unit(benchmark::kMillisecond);

void BM_Impression(benchmark::State& state) {
  const emu::SensorGeometry g{static_cast<std::uint16_t>(state.range(0)), static_cast<std::uint16_t>(state.range(0)),
                              static_cast<std::uint16_t>(state.range(1))};
  const auto master = emu::FingerGenerator::makeMaster(1, 0);
  std::uint32_t index = 0;
  for (auto _ : state) benchmark::DoNotOptimize(emu::FingerGenerator::makeImpression(1, master, index++, g));
}
BENCHMARK(BM_Impression)->Args({96, 250})->Args({128, 250})->Args({128, 500})->Args({64, 250})
    ->ArgNames({"size", "dpi"})->Unit(benchmark::kMicrosecond);

}  // namespace
