// Verification and one-to-many search on synthetic 128x128 prints, one core.
#include <benchmark/benchmark.h>

#include <vector>

#include "vask/vask.h"
#include "vask_corpus.h"

namespace {

constexpr int32_t kType = VASK_SENSOR_128;

struct Gallery {
  std::vector<std::vector<uint8_t>> tpls;
  std::vector<const uint8_t*> ptrs;
};

// Templates of distinct fingers; beyond the first 100 the list repeats
// them, which costs the search the same as new ones (the prescreen ranks
// by stored figures only).
Gallery& gallery() {
  static Gallery g = [] {
    Gallery out;
    vasktest::Corpus corpus(11, kType);
    vask_init();
    for (uint32_t f = 0; f < 100; ++f) out.tpls.push_back(corpus.enrol(corpus.probe(f, 0)));
    vask_cleanup();
    for (int32_t i = 0; i < 1000; ++i) out.ptrs.push_back(out.tpls[static_cast<size_t>(i % 100)].data());
    return out;
  }();
  return g;
}

void BM_Verify(benchmark::State& state) {
  const bool genuine = state.range(0) != 0;
  vasktest::Corpus corpus(11, kType);
  vask_init();
  const auto tpl = corpus.enrol(corpus.probe(5, 0));
  const auto probe = corpus.probe(genuine ? 5 : 6, 1);
  for (auto _ : state) benchmark::DoNotOptimize(corpus.verify(probe, tpl));
  vask_cleanup();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Verify)->Arg(1)->Arg(0)->ArgNames({"genuine"})->Unit(benchmark::kMillisecond);

// Search as the adapter drives it, bracket included; mated probe (finger 7)
// or one from outside the gallery.
void BM_Search(benchmark::State& state) {
  Gallery& g = gallery();
  const int32_t n = static_cast<int32_t>(state.range(0));
  vasktest::Corpus corpus(11, kType);
  const auto probe = corpus.probe(state.range(1) ? 7 : 500, 1);
  std::vector<float> slots(static_cast<size_t>(n));
  for (auto _ : state) {
    std::fill(slots.begin(), slots.end(), -1.0f);
    float q, s;
    vask_init();
    vask_set_max_rotation(12);
    vask_set_template_kind(3);
    vask_set_early_accept(1);
    vask_set_search_limits(75, 9, 0);
    vask_search(probe.data(), g.ptrs.data(), n, &q, &s, slots.data(), kType);
    vask_cleanup();
    benchmark::DoNotOptimize(slots.data());
  }
}
BENCHMARK(BM_Search)
    ->ArgsProduct({{10, 100, 1000}, {1, 0}})
    ->ArgNames({"N", "mated"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
