// Verification and one-to-many search on synthetic 128x128 prints, one core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "vask/vask.h"
#include "vask_corpus.h"

namespace {

constexpr int32_t kType = VASK_SENSOR_128;

struct Gallery {
  std::vector<std::vector<uint8_t>> tpls;
  std::vector<const uint8_t*> ptrs;
};

// 1000 templates: five impressions each of 200 fingers, as a database
// holds several enrolments per finger. The first N of the list are searched.
constexpr uint32_t kGalleryImpressions = 5;
Gallery& gallery() {
  static Gallery g = [] {
    Gallery out;
    vasktest::Corpus corpus(11, kType);
    vask_init();
    for (uint32_t k = 0; k < kGalleryImpressions; ++k)
      for (uint32_t f = 0; f < 200; ++f) out.tpls.push_back(corpus.enrol(corpus.probe(f, k)));
    vask_cleanup();
    for (const auto& t : out.tpls) out.ptrs.push_back(t.data());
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

// Search as the adapter drives it, bracket included; a mated probe (a new
// impression, within the search's reach of the enrolled first one, of one
// of the first ten fingers: never one of the gallery's five, so that even
// the full list holds only true mates of it, no copy) or one of a finger
// outside the gallery.
void BM_Search(benchmark::State& state) {
  Gallery& g = gallery();
  const int32_t n = static_cast<int32_t>(state.range(0));
  vasktest::Corpus corpus(11, kType);
  uint32_t finger = 500, k = 1;
  for (uint32_t f = 0; f < 10 && state.range(1) && finger == 500; ++f)
    for (uint32_t i = kGalleryImpressions; i < kGalleryImpressions + 10 && finger == 500; ++i)
      if (vasktest::withinReach(corpus.impression(f, 0).truth, corpus.impression(f, i).truth, 12.0)) {
        finger = f;
        k = i;
      }
  const auto probe = corpus.probe(finger, k);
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
  state.counters["full_matches"] =
      static_cast<double>(std::count_if(slots.begin(), slots.end(), [](float v) { return v >= 0.0f; }));
  state.counters["best"] = *std::max_element(slots.begin(), slots.end());
  // The best slot of the probe's finger in the list (its impressions lie
  // 200 apart).
  float mate = -1.0f;
  for (int32_t i = static_cast<int32_t>(finger); finger < 10 && i < n; i += 200) mate = std::max(mate, slots[i]);
  state.counters["mate"] = mate;
}
BENCHMARK(BM_Search)
    ->ArgsProduct({{10, 100, 1000}, {1, 0}})
    ->ArgNames({"N", "mated"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
