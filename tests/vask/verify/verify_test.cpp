#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "context.h"
#include "template/template.h"
#include "verify/match.h"
#include "vask/vask.h"
#include "vask_corpus.h"
#include "vask_shared_corpus.h"

namespace {

struct Rates {
  double eer, fnmrAtFmr1000;
};

// Error rates over all thresholds: a pair matches when its score is at
// least the threshold.
Rates rates(std::vector<float> genuine, std::vector<float> impostor) {
  std::sort(genuine.begin(), genuine.end());
  std::sort(impostor.begin(), impostor.end());
  std::vector<float> thresholds(genuine);
  thresholds.insert(thresholds.end(), impostor.begin(), impostor.end());
  thresholds.push_back(2.0f);
  std::sort(thresholds.begin(), thresholds.end());
  auto below = [](const std::vector<float>& v, float t) {
    return static_cast<double>(std::lower_bound(v.begin(), v.end(), t) - v.begin()) / static_cast<double>(v.size());
  };
  Rates r{1.0, 1.0};
  double gap = 2.0;
  for (float t : thresholds) {
    const double fnmr = below(genuine, t), fmr = 1.0 - below(impostor, t);
    if (std::abs(fnmr - fmr) < gap) {
      gap = std::abs(fnmr - fmr);
      r.eer = (fnmr + fmr) / 2;
    }
    if (fmr <= 0.001) r.fnmrAtFmr1000 = std::min(r.fnmrAtFmr1000, fnmr);
  }
  return r;
}

float median(std::vector<float> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

class VaskVerifyCorpus : public ::testing::TestWithParam<int32_t> {
 protected:
  void SetUp() override { ASSERT_EQ(vask_init(), 0); }
  void TearDown() override { vask_cleanup(); }
  vasktest::SharedCorpus& corpus_ = vasktest::SharedCorpus::of(GetParam());
};

// Impressions 0 and 1 of ten fingers enrolled; impressions 2 to 7 verified
// against both of their finger, and impressions 2 and 3 against impression
// 0 of every other finger. The generator turns each impression by up to 25
// degrees and sometimes places it off to one side, so some genuine pairs lie
// beyond any alignment: the assertion is on the pairs within reach (by the
// generator's ground truth), the rest is reported.
TEST_P(VaskVerifyCorpus, GenuineAboveImpostor) {
  constexpr uint32_t kFingers = 10, kEnrolled = 2, kImpressions = 8, kImpostorProbes = 2;
  std::vector<float> reachable, beyond, impostor;
  for (uint32_t f = 0; f < kFingers; ++f)
    for (uint32_t k = kEnrolled; k < kImpressions; ++k) {
      const auto img = corpus_.probe(f, k);
      for (uint32_t e = 0; e < kEnrolled; ++e) {
        const bool near = vasktest::withinReach(corpus_.impression(f, k).truth, corpus_.impression(f, e).truth);
        (near ? reachable : beyond).push_back(corpus_.corpus().verify(img, corpus_.tpl(f, e)));
      }
      if (k < kEnrolled + kImpostorProbes)
        for (uint32_t o = 0; o < kFingers; ++o)
          if (o != f) impostor.push_back(corpus_.corpus().verify(img, corpus_.tpl(o)));
    }
  std::vector<float> genuine(reachable);
  genuine.insert(genuine.end(), beyond.begin(), beyond.end());
  const float highestImpostor = *std::max_element(impostor.begin(), impostor.end());
  auto above = [&](const std::vector<float>& v) {
    return std::count_if(v.begin(), v.end(), [&](float x) { return x > highestImpostor; });
  };
  const Rates all = rates(genuine, impostor), near = rates(reachable, impostor);
  std::printf("sensor %d: %zu impostor pairs, highest %.3f; within reach %ld of %zu above it (EER %.3f); beyond reach "
              "%ld of %zu (all pairs: EER %.3f, FNMR at FMR 1/1000 %.3f); medians genuine %.3f impostor %.3f\n",
              GetParam(), impostor.size(), highestImpostor, above(reachable), reachable.size(), near.eer,
              above(beyond), beyond.size(), all.eer, all.fnmrAtFmr1000, median(genuine), median(impostor));
  ASSERT_GE(reachable.size(), 40u);
  // Measured: every one of the 45 pairs within reach scores above the
  // highest impostor (0.54 for sensor 24, 0.48 for 101); of those beyond
  // reach, 36 and 45 of 75.
  EXPECT_GE(above(reachable), static_cast<long>(reachable.size()) - 2);
}

// The alignment tries rotations up to the maximum in 6-degree steps, and the
// blocks' hypotheses add 6 more: a turned impression matches up to 30
// degrees, and 60 degrees is beyond reach.
TEST_P(VaskVerifyCorpus, RotationTolerance) {
  const auto image = corpus_.probe(2, 0);
  const auto& tpl = corpus_.tpl(2);
  ASSERT_FALSE(tpl.empty());
  const struct {
    double degrees;
    bool matches;
  } cases[] = {{0, true},   {6, true},   {-6, true},  {12, true},  {-12, true}, {24, true},
               {-24, true}, {30, true},  {-30, true}, {60, false}, {-60, false}};
  for (const auto& c : cases) {
    const float score = corpus_.corpus().verify(vasktest::rotateImage(image, corpus_.side(), c.degrees), tpl);
    if (c.matches) EXPECT_GE(score, 0.6f) << c.degrees;
    else EXPECT_LT(score, 0.46f) << c.degrees;
  }
}

INSTANTIATE_TEST_SUITE_P(BothSensors, VaskVerifyCorpus, ::testing::Values(VASK_SENSOR_96, VASK_SENSOR_128));

}  // namespace

namespace {

class VaskVerifyEdges : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(vask_init(), 0);
    image_ = corpus_.probe(3, 0);
    tpl_ = corpus_.enrol(image_);
    ASSERT_EQ(tpl_.size(), size_t{VASK_FULL_TEMPLATE_SIZE});
  }
  void TearDown() override { vask_cleanup(); }
  vasktest::Corpus corpus_{11, VASK_SENSOR_128};
  std::vector<uint8_t> image_, tpl_;
};

// Repeats give identical scores, also with a small template of another
// finger matched in between (it changes the kind and the loaded template).
TEST_F(VaskVerifyEdges, RepeatsGiveIdenticalScores) {
  const float first = corpus_.verify(corpus_.probe(3, 1), tpl_);
  EXPECT_GT(first, 0.0f);
  std::vector<uint8_t> other = corpus_.enrol(corpus_.probe(8, 0));
  other.resize(VASK_SMALL_TEMPLATE_SIZE);
  other[13] = 2;
  EXPECT_GE(corpus_.verify(corpus_.probe(8, 0), other), 0.6f);
  EXPECT_EQ(corpus_.verify(corpus_.probe(3, 1), tpl_), first);
  vask_cleanup();
  ASSERT_EQ(vask_init(), 0);
  EXPECT_EQ(corpus_.verify(corpus_.probe(3, 1), tpl_), first);
}

// The unsized verify reads a record as long as the kind in force says; a
// record whose header names the other kind is refused (-1), not scored 0,
// and nothing past the shorter length is read.
TEST_F(VaskVerifyEdges, KindInForceContradictingTheRecordIsAnError) {
  const auto probe = corpus_.probe(3, 1);
  std::vector<uint8_t> small(tpl_.begin(), tpl_.begin() + VASK_SMALL_TEMPLATE_SIZE);
  small[13] = 2;
  const struct {
    int32_t kind;
    const std::vector<uint8_t>& tpl;
    int32_t rc;
  } cases[] = {{2, tpl_, -1}, {3, small, -1}, {3, tpl_, 0}, {2, small, 0}, {0, tpl_, -1}};
  for (const auto& c : cases) {
    ASSERT_EQ(vask_set_template_kind(c.kind), 0);
    float q, s, score = -1;
    EXPECT_EQ(vask_verify(probe.data(), c.tpl.data(), &q, &s, &score, VASK_SENSOR_128), c.rc)
        << c.kind << " " << c.tpl.size();
    if (c.rc == 0) EXPECT_GT(score, 0.6f) << c.kind << " " << c.tpl.size();
    else EXPECT_EQ(score, 0.0f) << c.kind << " " << c.tpl.size();
  }
}

// A blank probe is not matched, and the template is not even loaded.
TEST_F(VaskVerifyEdges, LowQualityProbeScoresZeroUnread) {
  const std::vector<uint8_t> other = corpus_.enrol(corpus_.probe(8, 0));
  ASSERT_NE(other, tpl_);
  EXPECT_GT(corpus_.verify(image_, tpl_), 0.6f);
  float q = -1, s, score = -1;
  vask_set_template_kind(3);
  EXPECT_EQ(vask_verify(vasktest::uniformImage(VASK_SENSOR_128, 128).data(), other.data(), &q, &s, &score,
                        VASK_SENSOR_128),
            0);
  EXPECT_LE(q, 0.5f);
  EXPECT_EQ(score, 0.0f);
  const uint8_t* loaded = vask_context().loaded.header;
  EXPECT_TRUE(std::equal(loaded, loaded + VASK_HEADER_SIZE, tpl_.begin()));
}

// Templates that fail their checks score 0 and are never read past their
// length (the run under the sanitizers is what shows the latter).
TEST_F(VaskVerifyEdges, MalformedTemplatesScoreZero) {
  const struct {
    size_t offset;
    uint8_t value;
    size_t length;
  } cases[] = {
      {13, 0, VASK_FULL_TEMPLATE_SIZE}, {13, 2, VASK_FULL_TEMPLATE_SIZE}, {12, 50, VASK_FULL_TEMPLATE_SIZE},
      {61, 200, VASK_FULL_TEMPLATE_SIZE}, {62, 90, VASK_FULL_TEMPLATE_SIZE}, {0, 0, 100},
      {0, 0, VASK_FULL_TEMPLATE_SIZE - 1},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bad(tpl_.begin(), tpl_.begin() + static_cast<std::ptrdiff_t>(c.length));
    if (c.offset) bad[c.offset] = c.value;
    float q, s, score = -1;
    EXPECT_EQ(vask_verify_sized(image_.data(), bad.data(), bad.size(), &q, &s, &score, VASK_SENSOR_128), 0);
    EXPECT_EQ(score, 0.0f) << c.offset << " " << c.length;
  }
  EXPECT_EQ(corpus_.verify(vasktest::uniformImage(VASK_SENSOR_128, 128), tpl_), 0.0f);
}

// Steep gradients give phases far beyond the table's four turns; they wrap
// onto the same sine and cosine.
TEST(VaskVerifyTables, PhaseIndexWrapsForAnyPhase) {
  ASSERT_EQ(vask_init(), 0);
  const VaskTables& t = vask_context().storage->tables;
  for (float phi : {0.0f, 1.0f, -1.0f, 12.5f, -12.5f, 13.0f, -13.0f, 40.0f, -40.0f, 1000.0f, -1000.0f, 1e7f}) {
    const int32_t n = vask_phase_index(phi);
    ASSERT_GE(n, 0) << phi;
    ASSERT_LT(n, 256) << phi;
    // One table step is 2*pi/64; a 1e7 phase keeps only float resolution.
    const float tol = std::abs(phi) > 1e6f ? 1.0f : 0.05f;
    EXPECT_NEAR(t.sinTab[n], std::sin(static_cast<double>(phi)), tol) << phi;
    EXPECT_NEAR(t.cosTab[n], std::cos(static_cast<double>(phi)), tol) << phi;
  }
  vask_cleanup();
}

// Loads the template against the probe as vask_verify does, for the stages.
void loadPair(const std::vector<uint8_t>& image, const std::vector<uint8_t>& tpl, VaskMatchTemplate& tm) {
  VaskContext& ctx = vask_context();
  float q, s;
  ASSERT_EQ(vask_probe_extract(ctx, image.data(), VASK_SENSOR_128, &q, &s), 0);
  ASSERT_EQ(vask_take_template(ctx, tpl.data(), tpl.size()), 0);
  ASSERT_EQ(vask_decode_blocks(*ctx.storage, ctx.loaded, ctx.tmpl), 0);
  VaskTemplatePlanes& d = ctx.storage->decoded;
  tm = VaskMatchTemplate{d.image, d.C, d.S};
}

TEST_F(VaskVerifyEdges, EmptyAnchorWindowsGiveMinusOne) {
  VaskMatchTemplate tm{};
  loadPair(image_, tpl_, tm);
  VaskTemplatePlanes& d = vask_context().storage->decoded;
  std::fill(std::begin(d.image), std::end(d.image), 0.0f);
  for (const auto& [rotation, angles] : {std::pair{30, 11}, std::pair{12, 5}}) {
    vask_set_max_rotation(rotation);
    for (int32_t candidate = 1; candidate <= 3; ++candidate) {
      const VaskAlignment a = vask_global_align(vask_context(), tm, candidate);
      EXPECT_EQ(a.anglesTried, angles);
      EXPECT_EQ(a.score, -1.0f);
      EXPECT_EQ(a.ox, 0);
      EXPECT_EQ(a.oy, 0);
      EXPECT_EQ(a.angle, 0.0f);
    }
  }
}

// Without probe foreground no block is used, and a candidate with two used
// blocks or fewer scores 0, even for the template of the same image.
TEST_F(VaskVerifyEdges, NoOverlapScoresZero) {
  VaskMatchTemplate tm{};
  loadPair(image_, tpl_, tm);
  VaskContext& ctx = vask_context();
  float score = -1;
  ASSERT_EQ(vask_match(ctx, &score), 0);
  EXPECT_GT(score, 0.6f);
  std::fill(std::begin(ctx.storage->features.mask), std::end(ctx.storage->features.mask), 0.0f);
  ASSERT_EQ(vask_match(ctx, &score), 0);
  EXPECT_EQ(score, 0.0f);
}

}  // namespace
