// Template extraction (kind 3, the enrolment path) and the quality figure on
// 250-dpi prints of both sensor sizes, one core, inside one init bracket.
#include <benchmark/benchmark.h>

#include <vector>

#include "vask/vask.h"
#include "vask_test_images.h"

namespace {

std::vector<uint8_t> print(int32_t type) {
  vasktest::PrintSpec p;
  p.sensorType = type;
  p.noise = 20;
  return vasktest::makePrint(p);
}

void BM_CreateTemplate(benchmark::State& state) {
  const int32_t type = static_cast<int32_t>(state.range(0));
  const auto raw = print(type);
  std::vector<uint8_t> tpl(VASK_FULL_TEMPLATE_SIZE);
  vask_init();
  vask_set_template_kind(3);
  float q, s;
  for (auto _ : state) {
    if (vask_create_template(raw.data(), tpl.data(), &q, &s, type) != 0) state.SkipWithError("extraction failed");
    benchmark::DoNotOptimize(tpl.data());
  }
  vask_cleanup();
  state.counters["extractions/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ImageQuality(benchmark::State& state) {
  const int32_t type = static_cast<int32_t>(state.range(0));
  const auto raw = print(type);
  vask_init();
  vask_set_template_kind(3);
  float q, s, f, r;
  for (auto _ : state) {
    if (vask_image_quality(raw.data(), &q, &s, &f, &r, type) != 0) state.SkipWithError("extraction failed");
    benchmark::DoNotOptimize(q);
  }
  vask_cleanup();
  state.counters["per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Bracket(benchmark::State& state) {
  for (auto _ : state) {
    vask_init();
    vask_cleanup();
  }
}

}  // namespace

BENCHMARK(BM_CreateTemplate)->Arg(VASK_SENSOR_96)->Arg(VASK_SENSOR_128)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ImageQuality)->Arg(VASK_SENSOR_96)->Arg(VASK_SENSOR_128)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Bracket)->Unit(benchmark::kMicrosecond);
