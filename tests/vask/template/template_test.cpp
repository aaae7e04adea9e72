#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "context.h"
#include "template/template.h"
#include "vask/vask.h"
#include "vask_test_images.h"

namespace {

constexpr int32_t S = 98;

class VaskTemplateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(vask_init(), 0);
    ASSERT_EQ(vask_set_template_kind(3), 0);
  }
  void TearDown() override { vask_cleanup(); }
  static std::vector<uint8_t> make(int32_t type, uint64_t seed = 1) {
    vasktest::PrintSpec p;
    p.sensorType = type;
    p.noise = 20;
    p.seed = seed;
    p.coreX = vasktest::sideOf(type) / 2 + 3.3;
    const auto raw = vasktest::makePrint(p);
    std::vector<uint8_t> tpl(VASK_FULL_TEMPLATE_SIZE, 0xEE);
    float q = 0, s = 0;
    EXPECT_EQ(vask_create_template(raw.data(), tpl.data(), &q, &s, type), 0);
    EXPECT_GT(q, 50.0f);
    return tpl;
  }
  static VaskFeatures& features() { return vask_context().storage->features; }
  static float floatAt(const std::vector<uint8_t>& t, size_t part3Offset) {
    return vask_get_float(t.data() + 348 + part3Offset);
  }
};

TEST_F(VaskTemplateTest, ByteLayoutOfARealTemplate) {
  for (int32_t type : {VASK_SENSOR_96, VASK_SENSOR_128}) {
    const auto t = make(type);
    const VaskFeatures& f = features();
    for (int32_t i = 0; i < 12; ++i) EXPECT_EQ(t[i], 0) << i;
    EXPECT_EQ(t[12], type);
    EXPECT_EQ(t[13], 3);
    for (int32_t i = 14; i < 30; ++i) EXPECT_EQ(t[i], 0) << i;
    EXPECT_EQ(t[30], 10);
    EXPECT_EQ(t[31], 0);
    EXPECT_EQ(t[32], 0);
    EXPECT_EQ(t[33], 3);
    const int32_t blocks = type == VASK_SENSOR_96 ? 16 : 25;
    int32_t nonzero = 0;
    for (int32_t b = 0; b < 36; ++b) {
      const uint8_t q = b % 2 ? t[34 + b / 2] >> 4 : t[34 + b / 2] & 0x0F;
      EXPECT_EQ(q, vask_quant_block_value(f.blockValues[b])) << b;
      if (b >= blocks) {
        EXPECT_EQ(q, 0) << b;
      }
      nonzero += q != 0;
    }
    EXPECT_GT(nonzero, blocks / 2);
    EXPECT_EQ(t[52], static_cast<uint8_t>(f.points[0].strength * 128.0f));
    EXPECT_EQ(t[53], f.ref.x);
    EXPECT_EQ(t[54], f.ref.y);
    for (int32_t k = 0; k < 3; ++k) {
      EXPECT_EQ(t[55 + k], f.points[k].x);
      EXPECT_EQ(t[58 + k], f.points[k].y);
    }
    EXPECT_EQ(t[61], 10);
    EXPECT_EQ(t[62], 8);
    EXPECT_EQ(t[63], 0);
    for (int32_t i = 64 + 270; i < 348; ++i) EXPECT_EQ(t[i], 0) << i;
    for (int32_t i = 348; i < 348 + 1920; ++i) {
      ASSERT_GE(t[i] & 0x0F, 1) << i;
      ASSERT_GE(t[i] >> 4, 1) << i;
    }
    EXPECT_EQ(floatAt(t, 1920), f.figures.frequency);
    EXPECT_GT(f.figures.frequency, 1.0f);
    EXPECT_EQ(floatAt(t, 1924), f.figures.gradientVariance);
    EXPECT_EQ(floatAt(t, 1928), 0.0f);
    for (int32_t w = 0; w < 3; ++w) {
      EXPECT_EQ(floatAt(t, 1932 + 4 * w), f.figures.coherence[w]);
      EXPECT_EQ(floatAt(t, 1956 + 4 * w), f.figures.quality[w]);
    }
    EXPECT_EQ(floatAt(t, 1944), f.figures.window1Quality);
    EXPECT_EQ(floatAt(t, 1948), f.figures.window2Quality);
    EXPECT_EQ(floatAt(t, 1952), f.coreFound);
    for (int32_t b = blocks; b < 36; ++b) EXPECT_EQ(t[348 + 1968 + b], 0) << b;
  }
}

// Each stored array, read back, carries about the energy the normaliser
// aimed at (384 for window 1; window 2 normalises with a coarser step).
TEST_F(VaskTemplateTest, StoredArraysAreNormalised) {
  const auto t = make(VASK_SENSOR_128);
  for (int32_t a = 0; a < 5; ++a) {
    double e = 0;
    for (int32_t k = 0; k < 384; ++k) {
      const uint8_t byte = t[348 + (a / 2) * 384 + k];
      const float v = vask_dequant_level(a % 2 ? byte >> 4 : byte & 0x0F);
      e += v * v;
    }
    EXPECT_GT(e, 384 * 0.6) << a;
    EXPECT_LT(e, 384 * 1.4) << a;
  }
}

TEST_F(VaskTemplateTest, SameImageSameBytes) {
  const auto a = make(VASK_SENSOR_128, 4);
  const auto b = make(VASK_SENSOR_128, 4);
  vask_cleanup();
  ASSERT_EQ(vask_init(), 0);
  const auto c = make(VASK_SENSOR_128, 4);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, c);
  EXPECT_NE(a, make(VASK_SENSOR_128, 5));
}

// Pins every numeric choice on the way (rounding ties, quantiser divisors,
// pads): any change to them changes these bytes.
TEST_F(VaskTemplateTest, GoldenBytes) {
  const auto t96 = make(VASK_SENSOR_96, 9);
  const auto t128 = make(VASK_SENSOR_128, 9);
  EXPECT_EQ(vasktest::fnv1a(t96.data(), t96.size()), 0xea5cac43c7e60173ull);
  EXPECT_EQ(vasktest::fnv1a(t128.data(), t128.size()), 0x0269e4d2c0c7163full);
}

TEST_F(VaskTemplateTest, CapacityIsChecked) {
  vasktest::PrintSpec p;
  const auto raw = vasktest::makePrint(p);
  std::vector<uint8_t> tpl(VASK_FULL_TEMPLATE_SIZE);
  float q = 1, s = 1;
  EXPECT_EQ(vask_create_template_sized(raw.data(), tpl.data(), 2351, &q, &s, VASK_SENSOR_128), -1);
  EXPECT_EQ(vask_create_template_sized(raw.data(), tpl.data(), 2352, &q, &s, VASK_SENSOR_128), 0);
  ASSERT_EQ(vask_set_template_kind(2), 0);
  std::vector<uint8_t> small(VASK_SMALL_TEMPLATE_SIZE);
  EXPECT_EQ(vask_create_template_sized(raw.data(), small.data(), small.size(), &q, &s, VASK_SENSOR_128), 0);
  EXPECT_EQ(small[13], 2);
  EXPECT_EQ(std::memcmp(small.data() + 64, tpl.data() + 64, 284), 0);
}

TEST_F(VaskTemplateTest, SmallFormLoadsAsKindTwo) {
  const auto full = make(VASK_SENSOR_96);
  std::vector<uint8_t> small(full.begin(), full.begin() + VASK_SMALL_TEMPLATE_SIZE);
  small[13] = 2;
  ASSERT_EQ(vask_check_template(small.data(), small.size()), 0);
  ASSERT_EQ(vask_take_template(vask_context(), small.data(), small.size()), 0);
  const VaskContext& ctx = vask_context();
  EXPECT_EQ(ctx.settings.kind, 2);
  EXPECT_EQ(ctx.loaded.kind, 2);
  EXPECT_EQ(ctx.tmpl.sensorType, VASK_SENSOR_96);
  EXPECT_EQ(ctx.sizes.total, 348);
  EXPECT_EQ(ctx.loaded.ref.x, full[53]);
  EXPECT_FLOAT_EQ(ctx.loaded.points[0].strength, full[52] / 128.0f);
  // The decoded image follows the probe's ridges inside the coded area.
  const VaskStorage& st = *ctx.storage;
  double fg = 0, ff = 0, gg = 0;
  for (int32_t y = 8; y < 88; ++y)
    for (int32_t x = 10; x < 85; ++x) {
      const float a = st.features.smooth[y * S + x], b = st.decoded.image[y * S + x];
      fg += a * b;
      ff += a * a;
      gg += b * b;
    }
  ASSERT_GT(ff * gg, 0.0);
  EXPECT_GT(fg / std::sqrt(ff * gg), 0.6);
}

TEST_F(VaskTemplateTest, FullFormLoadsItsFigures) {
  const auto t = make(VASK_SENSOR_128);
  const VaskFigures fig = features().figures;
  ASSERT_EQ(vask_take_template(vask_context(), t.data(), t.size()), 0);
  const VaskTemplate& l = vask_context().loaded;
  EXPECT_EQ(l.kind, 3);
  EXPECT_EQ(l.figures.frequency, fig.frequency);
  EXPECT_EQ(l.figures.coherence[2], fig.coherence[2]);
  EXPECT_FLOAT_EQ(l.blockSpread[0], t[348 + 1968] / 255.0f);
  EXPECT_EQ(l.arrays[3][10], vask_dequant_level(t[348 + 384 + 10] >> 4));
}

struct Malformed {
  const char* what;
  size_t length;
  int32_t offset;  // byte to change, -1 for none
  uint8_t value;
};

class VaskMalformedTemplate : public VaskTemplateTest, public ::testing::WithParamInterface<Malformed> {};

TEST_P(VaskMalformedTemplate, IsRefusedBeforeDecoding) {
  static std::vector<uint8_t> good;
  if (good.empty()) good = make(VASK_SENSOR_128);
  const Malformed m = GetParam();
  // An exactly sized heap copy, so that any read past it is caught.
  std::vector<uint8_t> bad(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(std::min(m.length, good.size())));
  bad.resize(m.length, 0);
  if (m.offset >= 0) bad[static_cast<size_t>(m.offset)] = m.value;
  const uint8_t before = vask_context().loaded.header[13];
  EXPECT_EQ(vask_check_template(bad.data(), bad.size()), -1) << m.what;
  EXPECT_EQ(vask_take_template(vask_context(), bad.data(), bad.size()), -1) << m.what;
  EXPECT_EQ(vask_context().loaded.header[13], before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VaskMalformedTemplate,
    ::testing::Values(Malformed{"empty", 0, -1, 0}, Malformed{"header only", 63, -1, 0},
                      Malformed{"truncated full", 2351, -1, 0}, Malformed{"short record", 100, -1, 0},
                      Malformed{"small length, kind 3", 348, -1, 0}, Malformed{"full length, kind 2", 2352, 13, 2},
                      Malformed{"longer than its kind", 2400, -1, 0}, Malformed{"kind 0", 2352, 13, 0},
                      Malformed{"kind 1", 2352, 13, 1}, Malformed{"kind 4", 2352, 13, 4},
                      Malformed{"type 50", 2352, 12, 50}, Malformed{"type 25", 2352, 12, 25},
                      Malformed{"type 100", 2352, 12, 100}, Malformed{"origin column", 2352, 61, 200},
                      Malformed{"origin row", 2352, 62, 9}));

TEST(VaskTemplateBits, PackingRoundTripsAndIsMsbFirst) {
  uint16_t codes[240], back[240];
  vasktest::Rng rng(8);
  for (uint16_t& c : codes) c = static_cast<uint16_t>(rng.next() % 512);
  codes[0] = 0x1FF;
  codes[1] = 0;
  uint8_t bytes[270];
  vask_pack_codes(codes, bytes);
  vask_unpack_codes(bytes, back);
  EXPECT_EQ(std::memcmp(codes, back, sizeof codes), 0);
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1] & 0xC0, 0x80);  // top bit of byte 1 ends code 0; code 1 starts with 0

  for (int32_t i = 0; i < 240; ++i) codes[i] = i < 8 ? 0x1FF : 0;
  vask_pack_codes(codes, bytes);
  for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(bytes[i], 0xFF) << i;
  EXPECT_EQ(bytes[9], 0);
}

TEST(VaskTemplateBits, Quantisers) {
  const struct {
    float v;
    uint8_t q;
    float back;
  } levels[] = {{2.0f, 15, 1.75f}, {5.0f, 15, 1.75f}, {-1.75f, 1, -1.75f}, {-9.0f, 1, -1.75f}, {0.0f, 8, 0.0f},
                {0.3f, 9, 0.25f},  {-0.3f, 7, -0.25f}, {0.2f, 8, 0.0f}};
  for (const auto& c : levels) {
    EXPECT_EQ(vask_quant_level(c.v), c.q) << c.v;
    EXPECT_EQ(vask_dequant_level(c.q), c.back) << c.v;
  }
  EXPECT_EQ(vask_quant_block_value(12.5f), 15);
  EXPECT_FLOAT_EQ(vask_dequant_block_value(15), 10.0f);
  EXPECT_EQ(vask_quant_block_value(1.4f), 2);
  EXPECT_EQ(vask_quant_block_value(-3.0f), 0);
  EXPECT_EQ(vask_quant_spread(1.7f), 255);
  EXPECT_EQ(vask_quant_spread(0.5f), 127);
  EXPECT_EQ(vask_quant_spread(-0.1f), 0);
}

TEST_F(VaskTemplateTest, CodebookFlatEntries) {
  const VaskTables& t = vask_context().storage->tables;
  for (int32_t m = 0; m < 8; ++m)
    for (int32_t i = 0; i < 25; ++i) ASSERT_NEAR(t.codebook[m][i], std::cos(M_PI * m / 4), 1e-6) << m;
  EXPECT_FLOAT_EQ(t.codebook[0][24], 1.0f);
}

// A block that is exactly a codebook entry, with the entry's direction in
// the direction planes, encodes to that entry's code.
TEST_F(VaskTemplateTest, EncoderFindsPastedEntries) {
  ASSERT_EQ(vask_set_sensor_type(VASK_SENSOR_128, 0), 0);
  VaskStorage& st = *vask_context().storage;
  VaskFeatures& f = st.features;
  uint16_t want[240];
  for (int32_t c = 0; c < 15; ++c)
    for (int32_t r = 0; r < 16; ++r) {
      const int32_t o = (c + 2 * r) % 8, l = 1 + (c + r) % 7, m = (3 * c + r) % 8;
      const uint16_t code = static_cast<uint16_t>(64 * o + 8 * l + m);
      want[c * 16 + r] = code;
      float a = static_cast<float>(o) * static_cast<float>(M_PI) / 8.0f;
      if (std::cos(a) < 0) a -= static_cast<float>(M_PI);
      for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 5; ++x) {
          const int32_t i = (8 + 5 * r + y) * S + 10 + 5 * c + x;
          f.smooth[i] = st.tables.codebook[code][y * 5 + x];
          f.cosT[i] = std::cos(a);
          f.sinT[i] = std::sin(a);
        }
    }
  std::fill(std::begin(f.mask), std::end(f.mask), 1.0f);
  ASSERT_EQ(vask_encode_blocks(st, vask_context().loaded, vask_context().probe), 0);
  uint16_t got[240];
  vask_unpack_codes(vask_context().loaded.part2, got);
  for (int32_t i = 0; i < 240; ++i) EXPECT_EQ(got[i], want[i]) << i;
}

}  // namespace
