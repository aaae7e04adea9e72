#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "context.h"
#include "vask/vask.h"
#include "vask_test_images.h"

namespace {

// The settings a process starts with are those of the gated default
// limits; checked on fresh settings, since other tests change the library's.
TEST(VaskSettings, InitialSearchLimitsAreTheGatedDefaults) {
  const VaskSettings initial{};
  VaskSettings& current = vask_context().settings;
  const VaskSettings kept = current;
  current = initial;
  ASSERT_EQ(vask_set_search_limits(75, 9, 1), 0);
  const VaskSettings gated = current;
  current = kept;
  EXPECT_EQ(initial.n1, gated.n1);
  EXPECT_EQ(initial.e, gated.e);
  EXPECT_EQ(initial.n1Wide, gated.n1Wide);
  EXPECT_EQ(initial.n2, gated.n2);
  EXPECT_EQ(initial.f, gated.f);
  EXPECT_EQ(initial.gate1, gated.gate1);
  EXPECT_EQ(initial.gate2, gated.gate2);
  EXPECT_EQ(initial.kind, 0);
  EXPECT_EQ(initial.maxRotation, 30);
  EXPECT_EQ(initial.acceptThreshold, 10.0f);
}

TEST(VaskSettings, SearchLimitsDerive) {
  const struct {
    int32_t n1, n2, gated;
    int32_t e, wide, f;
    float g1, g2;
  } cases[] = {{75, 9, 0, 8, 120, 15, -99999.9f, -99999.9f},
               {75, 9, 1, 8, 120, 15, -105.0f, 0.4f},
               {10, 1, 0, 1, 16, 2, -99999.9f, -99999.9f}};
  for (const auto& c : cases) {
    ASSERT_EQ(vask_set_search_limits(c.n1, c.n2, c.gated), 0);
    const VaskSettings& s = vask_context().settings;
    EXPECT_EQ(s.n1, c.n1);
    EXPECT_EQ(s.n2, c.n2);
    EXPECT_EQ(s.e, c.e);
    EXPECT_EQ(s.n1Wide, c.wide);
    EXPECT_EQ(s.f, c.f);
    EXPECT_EQ(s.gate1, c.g1);
    EXPECT_EQ(s.gate2, c.g2);
  }
}

TEST(VaskSettings, KindAndEarlyAccept) {
  ASSERT_EQ(vask_set_template_kind(2), 0);
  EXPECT_EQ(vask_set_template_kind(4), -1);
  EXPECT_EQ(vask_set_template_kind(-1), -1);
  EXPECT_EQ(vask_context().settings.kind, 2);
  ASSERT_EQ(vask_set_early_accept(1), 0);
  EXPECT_EQ(vask_context().settings.acceptThreshold, 0.61f);
  ASSERT_EQ(vask_set_early_accept(0), 0);
  EXPECT_EQ(vask_context().settings.acceptThreshold, 10.0f);
}

TEST(VaskSettings, SensorTypes) {
  for (int32_t t : {0, 24, 33, 100, 101, 111}) EXPECT_EQ(vask_set_sensor_type(t, 0), 0) << t;
  for (int32_t t : {-1, 34, 50, 99, 112, 256}) EXPECT_EQ(vask_set_sensor_type(t, 0), -1) << t;
  ASSERT_EQ(vask_set_template_kind(3), 0);
  ASSERT_EQ(vask_set_sensor_type(24, 0), 0);
  ASSERT_EQ(vask_set_sensor_type(101, 1), 0);
  const VaskContext& ctx = vask_context();
  EXPECT_EQ(ctx.probe.sensorType, 24);
  EXPECT_EQ(ctx.probe.rawW, 96);
  EXPECT_EQ(ctx.probe.cropW, 144);
  EXPECT_EQ(ctx.tmpl.sensorType, 101);
  EXPECT_EQ(ctx.tmpl.gridN, 5);
  EXPECT_EQ(ctx.sizes.total, 2352);
  ASSERT_EQ(vask_set_template_kind(0), 0);
  EXPECT_EQ(ctx.sizes.total, 64 + 96 * 96 / 4);
}

TEST(VaskHeaderEditors, StoreOrFallBack) {
  uint8_t t[64] = {};
  const struct {
    int32_t (*set)(uint8_t*, uint32_t);
    uint32_t value;
    int32_t byte;
    uint8_t stored;
    int32_t rc;
  } cases[] = {{vask_set_header_byte30, 10, 30, 10, 0}, {vask_set_header_byte30, 11, 30, 10, -1},
               {vask_set_header_byte30, 3, 30, 3, 0},   {vask_set_header_byte31, 4, 31, 4, 0},
               {vask_set_header_byte31, 5, 31, 0, -1},  {vask_set_header_byte32, 200, 32, 200, 0},
               {vask_set_header_byte33, 5, 33, 5, 0},   {vask_set_header_byte33, 6, 33, 3, -1},
               {vask_set_header_byte31, 0x102, 31, 2, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.set(t, c.value), c.rc) << c.byte << " " << c.value;
    EXPECT_EQ(t[c.byte], c.stored) << c.byte << " " << c.value;
  }
  ASSERT_EQ(vask_set_header_word4(t, 0x11223344u), 0);
  EXPECT_EQ(t[4], 0x44);
  EXPECT_EQ(t[7], 0x11);
}

TEST(VaskHeaderEditors, NameIsCutAtFifteen) {
  uint8_t t[64];
  std::memset(t, 0xAA, sizeof t);
  ASSERT_EQ(vask_set_template_name(t, "ABCDEFGHIJKLMNOPQRST"), 0);
  EXPECT_EQ(std::memcmp(t + 14, "ABCDEFGHIJKLMNO", 15), 0);
  EXPECT_EQ(t[29], 0);
  EXPECT_EQ(t[13], 0xAA);
  EXPECT_EQ(t[30], 0xAA);
  ASSERT_EQ(vask_set_template_name(t, "ab"), 0);
  for (int32_t i = 16; i < 30; ++i) EXPECT_EQ(t[i], 0) << i;
}

TEST(VaskEntryPoints, RefuseWhatTheyCannotDo) {
  ASSERT_EQ(vask_init(), 0);
  const auto raw = vasktest::makePrint({});
  std::vector<uint8_t> tpl(VASK_FULL_TEMPLATE_SIZE, 0x5A);
  float q = 7, s = 7, f = 7, r = 7;
  ASSERT_EQ(vask_set_template_kind(3), 0);
  EXPECT_EQ(vask_create_template(raw.data(), tpl.data(), &q, &s, 50), -1);
  EXPECT_EQ(q, 0.0f);
  EXPECT_EQ(s, 0.0f);
  EXPECT_EQ(vask_image_quality(raw.data(), &q, &s, &f, &r, 50), -1);
  // Kinds 0 and 1 have no writer here.
  ASSERT_EQ(vask_set_template_kind(0), 0);
  EXPECT_EQ(vask_create_template(raw.data(), tpl.data(), &q, &s, VASK_SENSOR_128), -1);
  EXPECT_EQ(tpl[0], 0x5A);
  vask_cleanup();
  // Outside the bracket nothing is extracted.
  ASSERT_EQ(vask_set_template_kind(3), 0);
  EXPECT_EQ(vask_create_template(raw.data(), tpl.data(), &q, &s, VASK_SENSOR_128), -1);
  EXPECT_EQ(vask_image_quality(raw.data(), &q, &s, &f, &r, VASK_SENSOR_128), -1);
}

TEST(VaskEntryPoints, QualityFiguresOfAPrint) {
  ASSERT_EQ(vask_init(), 0);
  ASSERT_EQ(vask_set_template_kind(3), 0);
  vasktest::PrintSpec p;
  p.noise = 20;
  const auto raw = vasktest::makePrint(p);
  float q, s, f, r = 9;
  ASSERT_EQ(vask_image_quality(raw.data(), &q, &s, &f, &r, VASK_SENSOR_128), 0);
  EXPECT_EQ(r, 0.0f);
  // The frequency figure is 6.28 over the mean gradient magnitude,
  // sqrt(2) * 2 pi / period for ridges of RMS 1: the grid period over sqrt 2.
  const float period = 4.8f * 0.75f;
  EXPECT_NEAR(f, period / 1.41421f, 0.3f);
  EXPECT_GT(q, 50.0f);
  EXPECT_GT(s, 0.25f);
  EXPECT_LE(s, 1.0f);
  std::vector<uint8_t> tpl(VASK_FULL_TEMPLATE_SIZE);
  float q2, s2;
  ASSERT_EQ(vask_create_template(raw.data(), tpl.data(), &q2, &s2, VASK_SENSOR_128), 0);
  EXPECT_EQ(q2, q);
  EXPECT_EQ(s2, s);
  vask_cleanup();
}

TEST(VaskEntryPoints, CleanupThenInitRefillsTables) {
  ASSERT_EQ(vask_init(), 0);
  vask_context().storage->tables.codebook[5][3] = 42.0f;
  ASSERT_EQ(vask_init(), 0);  // kept as it is
  EXPECT_EQ(vask_context().storage->tables.codebook[5][3], 42.0f);
  ASSERT_EQ(vask_cleanup(), 0);
  EXPECT_EQ(vask_context().storage, nullptr);
  ASSERT_EQ(vask_init(), 0);
  EXPECT_TRUE(vask_context().storage->tables.filled);
  EXPECT_NE(vask_context().storage->tables.codebook[5][3], 42.0f);
  vask_cleanup();
}

// Two threads that ignore the contract and call at once: a call that finds
// the library in use fails with -1, and every call that runs gives the
// score it gives alone.
TEST(VaskEntryPoints, OverlappingCallsFailInsteadOfCorrupting) {
  struct Pair {
    std::vector<uint8_t> probe, tpl;
    float score = -1;
  };
  Pair pairs[2];
  ASSERT_EQ(vask_init(), 0);
  ASSERT_EQ(vask_set_template_kind(3), 0);
  for (int32_t k = 0; k < 2; ++k) {
    vasktest::PrintSpec p;
    p.pattern = k ? vasktest::Pattern::Whorl : vasktest::Pattern::Loop;
    p.noise = 15;
    p.seed = 1 + k;
    const auto enrolled = vasktest::makePrint(p);
    p.seed = 10 + k;
    pairs[k].probe = vasktest::makePrint(p);
    pairs[k].tpl.resize(VASK_FULL_TEMPLATE_SIZE);
    float q, s;
    ASSERT_EQ(vask_create_template(enrolled.data(), pairs[k].tpl.data(), &q, &s, VASK_SENSOR_128), 0);
    ASSERT_EQ(vask_verify(pairs[k].probe.data(), pairs[k].tpl.data(), &q, &s, &pairs[k].score, VASK_SENSOR_128), 0);
    ASSERT_GT(pairs[k].score, 0.0f);
  }
  std::atomic<int32_t> ready{0}, refused{0}, wrong{0};
  auto run = [&](const Pair& pair) {
    ++ready;
    while (ready < 2) {
    }
    for (int32_t i = 0; i < 15; ++i) {
      float q, s, score = -1;
      const int32_t rc = vask_verify(pair.probe.data(), pair.tpl.data(), &q, &s, &score, VASK_SENSOR_128);
      if (rc != 0) ++refused;
      else if (score != pair.score) ++wrong;
    }
  };
  std::thread a(run, std::cref(pairs[0])), b(run, std::cref(pairs[1]));
  a.join();
  b.join();
  std::printf("%d of 30 calls refused\n", refused.load());
  EXPECT_EQ(wrong, 0);
  vask_cleanup();
}

}  // namespace
