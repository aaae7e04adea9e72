#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

#include "context.h"
#include "fft/fft.h"
#include "search/search.h"
#include "vask/vask.h"
#include "vask_corpus.h"
#include "vask_shared_corpus.h"
#include "vask_test_images.h"

namespace {

// Scores by template number; records the order of the calls. Templates
// without a given correlation get small distinct ones, falling with the
// number, so that every order is defined.
class FakeMatcher : public VaskSearchMatcher {
 public:
  std::map<int32_t, float> corr, full;
  std::vector<int32_t> matched;
  float correlate(int32_t i, float) override { return corr.count(i) ? corr[i] : 0.001f * static_cast<float>(100 - i); }
  float fullMatch(int32_t i) override {
    matched.push_back(i);
    return full.count(i) ? full[i] : 0.1f;
  }
};

constexpr VaskSearchLimits kUngated{8, 9, 15, -99999.9f, -99999.9f, 0.61f};

struct StageCase {
  const char* what;
  int32_t count;
  std::map<int32_t, float> corr, full;
  std::vector<int32_t> matched;    // templates fully matched, in order
  std::map<int32_t, float> slots;  // expected slots; all others -2
};

std::map<int32_t, float> fill(std::map<int32_t, float> m, const std::vector<int32_t>& keys, float v) {
  for (int32_t k : keys) m[k] = v;
  return m;
}

std::map<int32_t, float> ramp(int32_t count, float top) {
  std::map<int32_t, float> m;
  for (int32_t i = 0; i < count; ++i) m[i] = top - 0.001f * static_cast<float>(i);
  return m;
}

// Prescreen values fall with the template number, so the candidates come
// in the order 0, 1, 2, ...; ungated limits (75, 9, 0).
TEST(VaskSearchStages, Table) {
  const std::vector<StageCase> cases = {
      {"stage 1 accepts and stops", 20, {{0, 0.5f}, {1, 0.9f}}, {{0, 0.7f}}, {0}, {{0, 0.7f}}},
      {"stage 2 takes the best of the first eight, stage 4 the top nine", 20, {{3, 0.3f}, {5, 0.4f}}, {},
       {5, 3, 0, 1, 2, 4, 6, 7, 8}, fill({}, {5, 3, 0, 1, 2, 4, 6, 7, 8}, 0.1f)},
      {"an accept in stage 4 leaves the rest chosen at -3", 20, {{3, 0.3f}, {5, 0.4f}}, {{3, 0.7f}}, {5, 3},
       fill({{5, 0.1f}, {3, 0.7f}}, {0, 1, 2, 4, 6, 7, 8}, -3.0f)},
      {"stage 3 threshold 0.6; an accept there stops the search", 20, {{9, 0.59f}, {10, 0.61f}}, {{10, 0.8f}},
       {0, 10}, {{0, 0.1f}, {10, 0.8f}}},
      {"fifteen full matches end the search", 40, ramp(40, 0.7f), {},
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, fill({}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, 0.1f)},
      {"a score kept from stage 1 is not matched again in stage 4", 20, {{0, 0.5f}}, {}, {0, 1, 2, 3, 4, 5, 6, 7, 8},
       fill({}, {0, 1, 2, 3, 4, 5, 6, 7, 8}, 0.1f)},
  };
  for (const StageCase& c : cases) {
    FakeMatcher m;
    m.corr = c.corr;
    m.full = c.full;
    std::vector<float> pre(static_cast<size_t>(c.count)), slots(static_cast<size_t>(c.count), -1.0f);
    for (int32_t i = 0; i < c.count; ++i) pre[static_cast<size_t>(i)] = -static_cast<float>(i);
    const int32_t runs = vask_run_search_stages(kUngated, c.count, c.count, c.count, pre.data(), slots.data(), m);
    EXPECT_EQ(m.matched, c.matched) << c.what;
    EXPECT_EQ(runs, static_cast<int32_t>(c.matched.size())) << c.what;
    for (int32_t i = 0; i < c.count; ++i) {
      const auto it = c.slots.find(i);
      EXPECT_EQ(slots[static_cast<size_t>(i)], it == c.slots.end() ? -2.0f : it->second) << c.what << ", slot " << i;
    }
  }
}

// The candidate count (120 or 75 by the probe window qualities) bounds the
// templates that pass the prescreen.
TEST(VaskSearchStages, CandidateCountBoundsTheWalk) {
  for (const auto& [n, expectMarked] : {std::pair{120, 120}, std::pair{75, 75}}) {
    FakeMatcher m;
    m.full[0] = 0.7f;
    m.corr[0] = 0.5f;
    std::vector<float> pre(200), slots(200, -1.0f);
    for (int32_t i = 0; i < 200; ++i) pre[static_cast<size_t>(i)] = -static_cast<float>(i);
    vask_run_search_stages(kUngated, n, 200, 200, pre.data(), slots.data(), m);
    EXPECT_EQ(std::count(slots.begin(), slots.end(), -2.0f), expectMarked - 1);
    EXPECT_EQ(slots[static_cast<size_t>(expectMarked)], -1.0f);
  }
}

// Stage 4 takes the best-correlated and keeps earlier scores; templates
// past the candidate count and those not taking part keep their slots.
TEST(VaskSearchStages, LastStageAndNonParticipants) {
  FakeMatcher m;
  m.corr = {{2, 0.44f}, {12, 0.59f}, {13, 0.58f}};
  std::vector<float> pre(20), slots(20, -1.0f);
  for (int32_t i = 0; i < 20; ++i) pre[static_cast<size_t>(i)] = -static_cast<float>(i);
  slots[1] = 0.3f;  // not taking part
  pre[1] = -10000.0f;
  const VaskSearchLimits lim{8, 2, 15, -99999.9f, 0.4f, 0.61f};
  vask_run_search_stages(lim, 15, 19, 20, pre.data(), slots.data(), m);
  // Stage 2: template 2 (0.44 > gate 0.4); stage 4: top two are 12 and 13.
  EXPECT_EQ(m.matched, (std::vector<int32_t>{2, 12, 13}));
  EXPECT_EQ(slots[1], 0.3f);
  EXPECT_EQ(slots[3], -2.0f);
  EXPECT_EQ(slots[19], -1.0f);  // beyond the 15 candidates
}

TEST(VaskSearchPartialSort, FirstNAreTheLargestInOrder) {
  vasktest::Rng rng(5);
  for (int32_t trial = 0; trial < 50; ++trial) {
    const int32_t count = 1 + static_cast<int32_t>(rng.next() % 300);
    const int32_t n = static_cast<int32_t>(rng.next() % static_cast<uint64_t>(count + 1));
    std::vector<float> v(static_cast<size_t>(count));
    for (float& x : v) x = static_cast<float>(rng.next() % 40);  // many ties
    std::vector<int32_t> idx(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) idx[static_cast<size_t>(i)] = i;
    vask_partial_sort(n, count, idx.data(), v.data());
    std::vector<float> sorted(v);
    std::sort(sorted.begin(), sorted.end(), std::greater<>());
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(v[static_cast<size_t>(idx[static_cast<size_t>(i)])], sorted[static_cast<size_t>(i)]);
    std::vector<int32_t> perm(idx);
    std::sort(perm.begin(), perm.end());
    for (int32_t i = 0; i < count; ++i) ASSERT_EQ(perm[static_cast<size_t>(i)], i);
  }
}

TEST(VaskSearchPrescreen, Discriminant) {
  ASSERT_EQ(vask_init(), 0);
  VaskContext& ctx = vask_context();
  vask_set_template_kind(3);
  VaskFigures& p = ctx.storage->features.figures;
  VaskFigures& t = ctx.loaded.figures;
  p = VaskFigures{};
  t = VaskFigures{};
  t.frequency = 1.0f;
  EXPECT_FLOAT_EQ(vask_prescreen_score(ctx), 1124.37f);
  t.coherence[0] = 1.0f;  // quality means not above 1: ignored
  EXPECT_FLOAT_EQ(vask_prescreen_score(ctx), 1124.37f);
  t.quality[0] = p.quality[0] = 1.5f;
  EXPECT_FLOAT_EQ(vask_prescreen_score(ctx), 1124.37f + 2 * -59.4159f + 620.157f);
  vask_set_template_kind(2);
  EXPECT_EQ(vask_prescreen_score(ctx), -1.0f);
  vask_cleanup();
}

// The search path as the adapter drives it, over the templates of
// impression 0 of fingers 0 to 49.
class VaskSearchCorpus : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(vask_init(), 0);
    tpls_ = corpus_.gallery(50);
  }
  void TearDown() override { vask_cleanup(); }
  static void searchSettings() {
    vask_set_max_rotation(12);
    vask_set_early_accept(1);
    vask_set_search_limits(75, 9, 0);
  }
  std::vector<float> search(const std::vector<uint8_t>& image, int32_t kind = 3) {
    std::vector<const uint8_t*> ptrs;
    for (const auto& t : tpls_) ptrs.push_back(t.data());
    std::vector<float> slots(tpls_.size(), -1.0f);
    vask_set_template_kind(kind);
    searchSettings();
    float q, s;
    EXPECT_EQ(vask_search(image.data(), ptrs.data(), static_cast<int32_t>(ptrs.size()), &q, &s, slots.data(),
                          VASK_SENSOR_128),
              0);
    return slots;
  }
  std::vector<float> searchSized(const std::vector<uint8_t>& image, int32_t kindInForce) {
    std::vector<const uint8_t*> ptrs;
    std::vector<size_t> lengths;
    for (const auto& t : tpls_) {
      ptrs.push_back(t.data());
      lengths.push_back(t.size());
    }
    std::vector<float> slots(tpls_.size(), -1.0f);
    vask_set_template_kind(kindInForce);
    searchSettings();
    float q, s;
    EXPECT_EQ(vask_search_sized(image.data(), ptrs.data(), lengths.data(), static_cast<int32_t>(ptrs.size()), &q, &s,
                                slots.data(), VASK_SENSOR_128),
              0);
    return slots;
  }
  vasktest::SharedCorpus& corpus_ = vasktest::SharedCorpus::of(VASK_SENSOR_128);
  std::vector<std::vector<uint8_t>> tpls_;
};

int32_t fullMatches(const std::vector<float>& slots) {
  return static_cast<int32_t>(std::count_if(slots.begin(), slots.end(), [](float v) { return v >= 0.0f; }));
}

// The second impressions of the gallery's fingers probe it: all of the
// first twelve, for the budget, and every other one within reach, for the
// mate. The search tries turns of up to 12 degrees, so mates turned further,
// which the corpus' reach still counts, are often missed, and the skin's
// stretch between touches costs a few more: of the 18 probes within reach
// the mate leads for 10 today (12 before the skin stretched as real skin
// does).
TEST_F(VaskSearchCorpus, MateFoundWithinTheBudget) {
  int32_t found = 0, reachable = 0;
  for (uint32_t f = 0; f < tpls_.size(); ++f) {
    const emu::Impression& imp = corpus_.impression(f, 1);
    const bool near = vasktest::withinReach(imp.truth, corpus_.impression(f, 0).truth);
    if (f >= 12 && !near) continue;
    const std::vector<float> slots = search(corpus_.probe(f, 1));
    EXPECT_LE(fullMatches(slots), 15);
    if (!near) continue;
    ++reachable;
    found += slots[f] >= 0.61f && std::max_element(slots.begin(), slots.end()) - slots.begin() == f;
  }
  std::printf("mate found for %d of %d probes within reach\n", found, reachable);
  ASSERT_GE(reachable, 12);
  EXPECT_GE(2 * found, reachable);
}

// A search leaves nothing behind that changes the next one.
TEST_F(VaskSearchCorpus, NoStateLeaksBetweenCalls) {
  const auto a = corpus_.probe(9, 0), b = corpus_.probe(21, 1);
  const std::vector<float> first = search(a);
  search(b);
  EXPECT_EQ(search(a), first);
}

// A record that fails its checks scores 0, wherever it lies in the list, and
// the rest of the list is searched as before: with ungated limits every
// other template passes the prescreen (no slot stays at -1), the mate is
// found and the full-match budget holds.
TEST_F(VaskSearchCorpus, BadRecordScoresZeroAndChangesNothingElse) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  constexpr size_t kPart3 = VASK_HEADER_SIZE + VASK_PART2_SIZE;
  const struct {
    const char* what;
    size_t offset;
    float figure;  // put at `offset` when `byte` is negative
    int32_t byte;
  } cases[] = {
      {"small template's kind", 13, 0, 2},
      {"kind 0", 13, 0, 0},
      {"sensor type 50", 12, 0, 50},
      {"origin outside the grid", 61, 0, 200},
      {"NaN frequency figure", kPart3 + 1920, nan, -1},
      {"infinite frequency figure", kPart3 + 1920, inf, -1},
      {"NaN coherence", kPart3 + 1936, nan, -1},
      {"infinite window quality", kPart3 + 1960, -inf, -1},
  };
  const auto probe = corpus_.probe(30, 0);
  const std::vector<std::vector<uint8_t>> good = tpls_;
  for (const auto& c : cases)
    for (size_t record : {0, 10, 49}) {
      tpls_ = good;
      uint8_t* p = tpls_[record].data() + c.offset;
      if (c.byte >= 0) *p = static_cast<uint8_t>(c.byte);
      else std::memcpy(p, &c.figure, 4);
      EXPECT_NE(vask_check_template(tpls_[record].data(), tpls_[record].size()), 0) << c.what;
      const std::vector<float> slots = search(probe);
      EXPECT_EQ(slots[record], 0.0f) << c.what << ", record " << record;
      EXPECT_EQ(std::count(slots.begin(), slots.end(), -1.0f), 0) << c.what << ", record " << record;
      EXPECT_GE(slots[30], 0.61f) << c.what << ", record " << record;
      EXPECT_LE(fullMatches(slots), 15) << c.what << ", record " << record;
    }
}

// Finite figures so large that the discriminant overflows into a value
// that is not a number rank that record last; the walk over the others
// does not stop at it.
TEST_F(VaskSearchCorpus, OverflowingFiguresRankLast) {
  constexpr size_t kPart3 = VASK_HEADER_SIZE + VASK_PART2_SIZE;
  const float huge = 3e38f;
  for (size_t record : {0, 10, 49}) {
    tpls_ = corpus_.gallery(50);
    for (size_t at : {kPart3 + 1920, kPart3 + 1932, kPart3 + 1956})
      std::memcpy(tpls_[record].data() + at, &huge, 4);
    ASSERT_EQ(vask_check_template(tpls_[record].data(), tpls_[record].size()), 0);
    const std::vector<float> slots = search(corpus_.probe(30, 0));
    EXPECT_EQ(slots[record], -1.0f) << record;
    EXPECT_EQ(std::count(slots.begin(), slots.end(), -1.0f), 1) << record;
    EXPECT_GE(slots[30], 0.61f) << record;
  }
}

// The probe is extracted with kind 3 whatever kind was left in force, and
// a list read at the kind in force (vask_search) or at its own lengths gives
// the same slots.
TEST_F(VaskSearchCorpus, KindLeftInForceChangesNothing) {
  const auto other = corpus_.probe(17, 1);
  for (uint32_t finger : {4, 30}) {
    const auto probe = corpus_.probe(finger, 1);
    const std::vector<float> expected = search(probe);
    for (int32_t kind : {2, 0}) {
      search(other);  // leaves the figures of another probe behind
      EXPECT_EQ(searchSized(probe, kind), expected) << finger << ", kind " << kind;
      EXPECT_EQ(vask_context().settings.kind, 3);
    }
  }
  // Read at the small kind's length, full records fail their checks.
  const std::vector<float> slots = search(corpus_.probe(4, 1), 2);
  EXPECT_EQ(slots, std::vector<float>(slots.size(), 0.0f));
}

// A list of small templates is matched template by template, without
// prescreen or limits: every taking part slot gets a score.
TEST_F(VaskSearchCorpus, SmallTemplatesAreMatchedOneByOne) {
  std::vector<std::vector<uint8_t>> small;
  std::vector<const uint8_t*> ptrs;
  std::vector<size_t> lengths;
  for (int32_t i = 0; i < 20; ++i) {
    small.emplace_back(tpls_[static_cast<size_t>(i)].begin(), tpls_[static_cast<size_t>(i)].begin() + VASK_SMALL_TEMPLATE_SIZE);
    small.back()[13] = 2;
  }
  for (const auto& t : small) {
    ptrs.push_back(t.data());
    lengths.push_back(t.size());
  }
  std::vector<float> slots(20, -1.0f);
  slots[4] = 0.25f;  // not taking part
  float q, s;
  vask_set_template_kind(3);
  searchSettings();
  ASSERT_EQ(vask_search_sized(corpus_.probe(7, 0).data(), ptrs.data(), lengths.data(), 20, &q, &s, slots.data(),
                              VASK_SENSOR_128),
            0);
  for (int32_t i = 0; i < 20; ++i)
    if (i != 4) {
      EXPECT_GE(slots[static_cast<size_t>(i)], 0.0f) << i;
    }
  EXPECT_EQ(slots[4], 0.25f);
  EXPECT_EQ(std::max_element(slots.begin(), slots.end()) - slots.begin(), 7);
}

// Every cycle makes the four persistent plans and its cleanup destroys
// them; a match in every tenth cycle keeps giving the same score.
TEST(VaskSearchLifecycle, HundredInitCleanupCyclesLeaveNoPlans) {
  const int32_t before = vask_live_plans();
  vasktest::PrintSpec spec;
  spec.noise = 10;
  const auto image = vasktest::makePrint(spec);
  std::vector<uint8_t> tpl(VASK_FULL_TEMPLATE_SIZE);
  float q, s, first = -1;
  ASSERT_EQ(vask_init(), 0);
  ASSERT_EQ(vask_set_template_kind(3), 0);
  ASSERT_EQ(vask_create_template(image.data(), tpl.data(), &q, &s, VASK_SENSOR_128), 0);
  ASSERT_EQ(vask_cleanup(), 0);
  for (int32_t i = 0; i < 100; ++i) {
    ASSERT_EQ(vask_init(), 0);
    ASSERT_EQ(vask_live_plans(), before + 4) << "cycle " << i;
    if (i % 10 == 9) {
      float score = -1;
      ASSERT_EQ(vask_verify(image.data(), tpl.data(), &q, &s, &score, VASK_SENSOR_128), 0);
      if (first < 0) first = score;
      EXPECT_EQ(score, first) << "cycle " << i;
    }
    ASSERT_EQ(vask_cleanup(), 0);
    ASSERT_EQ(vask_live_plans(), before) << "cycle " << i;
  }
  EXPECT_GT(first, 0.6f);
}

}  // namespace
