#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "context.h"
#include "features/features.h"
#include "vask/vask.h"
#include "vask_test_images.h"

namespace {

constexpr int32_t N = 96, S = 98;

class VaskFeatureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(vask_init(), 0);
    ASSERT_EQ(vask_set_template_kind(3), 0);
    ASSERT_EQ(vask_set_sensor_type(VASK_SENSOR_128, 0), 0);
  }
  void TearDown() override { vask_cleanup(); }
  VaskStorage& st() { return *vask_context().storage; }
  VaskFeatures& f() { return st().features; }
  const VaskGeometry& g() { return vask_context().probe; }
  void fill(float* p, float v) { std::fill(p, p + vaskc::kPlaneFloats, v); }
};

TEST_F(VaskFeatureTest, EmptyFieldGivesDefaultPoints) {
  VaskFeatures& ft = f();
  std::fill(std::begin(ft.cellValid), std::end(ft.cellValid), 0.0f);
  std::fill(std::begin(ft.cellInterior), std::end(ft.cellInterior), 0.0f);
  std::fill(std::begin(ft.cellC), std::end(ft.cellC), 0.0f);
  std::fill(std::begin(ft.cellS), std::end(ft.cellS), 0.0f);
  ASSERT_EQ(vask_find_reference_point(ft, g()), 0);
  // No positive response: peak at cell (16, 16), pixel (48, 48); the walk
  // up from row 27 finds no interior cell within 17 moves (row 10).
  EXPECT_EQ(ft.ref.x, 48);
  EXPECT_EQ(ft.ref.y, 28);
  EXPECT_EQ(ft.coreFound, 0.0f);
  ft.points[0].strength = 0.5f;
  ASSERT_EQ(vask_find_feature_points(ft, g()), 1);
  const int32_t want[3][2] = {{48, 48}, {48, 72}, {48, 24}};
  for (int32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(ft.points[k].x, want[k][0]);
    EXPECT_EQ(ft.points[k].y, want[k][1]);
  }
  EXPECT_EQ(ft.points[0].strength, 0.0f);
}

TEST_F(VaskFeatureTest, UniformDirectionKeepsTheReferencePixel) {
  VaskFeatures& ft = f();
  std::fill(std::begin(ft.cellValid), std::end(ft.cellValid), 0.0f);
  for (int32_t r = 4; r < 28; ++r)
    for (int32_t c = 4; c < 28; ++c) {
      ft.cellValid[vask_cell(c, r)] = 1.0f;
      ft.cellC[vask_cell(c, r)] = 1.0f;
      ft.cellS[vask_cell(c, r)] = 0.0f;
    }
  ft.ref = {50, 46, 0};
  // Fully valid cells exist, but none has a direction variance above 0.
  ASSERT_EQ(vask_find_feature_points(ft, g()), 0);
  for (const VaskPoint& p : ft.points) {
    EXPECT_EQ(p.x, 50);
    EXPECT_EQ(p.y, 46);
    EXPECT_EQ(p.strength, 0.0f);
  }
}

TEST_F(VaskFeatureTest, SparseForegroundGivesNeutralWindowFigures) {
  VaskFeatures& ft = f();
  fill(ft.mask, 0.0f);
  fill(ft.ratio, 4.0f);
  fill(ft.magnitude, 1.0f);
  fill(ft.cosT, 1.0f);
  fill(ft.sinT, 0.0f);
  ft.ref = {48, 48, 0};
  // 89 foreground pixels inside the middle window above the point: too few.
  for (int32_t i = 0; i < 89; ++i) ft.mask[(32 + i / 16) * S + 40 + i % 16] = 1.0f;
  ASSERT_EQ(vask_second_level(st(), vask_context().loaded, g(), false), 0);
  for (int32_t w = 0; w < 3; ++w) {
    EXPECT_EQ(ft.figures.coherence[w], 0.5f);
    EXPECT_EQ(ft.figures.quality[w], 1.0f);
  }
  // One more pixel and the middle window counts: u = (0, -1) against a
  // horizontal gradient gives coherence 0.
  ft.mask[(32 + 89 / 16) * S + 40 + 89 % 16] = 1.0f;
  ASSERT_EQ(vask_second_level(st(), vask_context().loaded, g(), false), 0);
  EXPECT_NEAR(ft.figures.coherence[1], 0.0f, 1e-6f);
  EXPECT_EQ(ft.figures.quality[1], 4.0f);
  EXPECT_NEAR(ft.figures.frequency, 6.28f, 1e-5f);
}

// With the reference point at the grid centre, window 2 is window 1: the
// unrotated arrays differ only by their normalisation factor.
TEST_F(VaskFeatureTest, WindowTwoOfACentralPointIsTheCentre) {
  VaskFeatures& ft = f();
  vasktest::Rng rng(11);
  fill(ft.mask, 1.0f);
  fill(ft.ratio, 2.0f);
  fill(ft.magnitude, 1.0f);
  fill(ft.cosT, 1.0f);
  fill(ft.sinT, 0.0f);
  for (int32_t i = 0; i < vaskc::kPlaneFloats; ++i) ft.smooth[i] = static_cast<float>(rng.normal());
  for (const int32_t offset : {0, 10}) {
    ft.ref = {48 + offset, 48, 0};
    ASSERT_EQ(vask_second_level(st(), vask_context().loaded, g(), true), 0);
    const float* a = st().tables.arrays[2];
    const float* b = st().tables.arrays[7];
    const float k = b[100] / a[100];
    int32_t same = 0;
    for (int32_t i = 0; i < vaskc::kPatchValues; ++i) same += std::abs(b[i] - k * a[i]) < 1e-4f;
    if (offset == 0)
      EXPECT_EQ(same, vaskc::kPatchValues);
    else
      EXPECT_LT(same, vaskc::kPatchValues / 2);
  }
}

TEST_F(VaskFeatureTest, RotateWindowTurnsAboutTheCentre) {
  std::vector<float> img(vaskc::kPlaneFloats), out(vaskc::kPlaneFloats);
  for (int32_t y = 0; y < N; ++y)
    for (int32_t x = 0; x < N; ++x) img[y * S + x] = static_cast<float>(x + 1000 * y);
  vask_rotate_window(img.data(), out.data(), 40, 50, 0.0f, 1.0f, N, N);
  EXPECT_EQ(out[50 * S + 40], img[50 * S + 40]);
  EXPECT_EQ(out[62 * S + 28], img[62 * S + 28]);
  EXPECT_EQ(out[63 * S + 40], 0.0f);  // beyond 12 pixels
  vask_rotate_window(img.data(), out.data(), 40, 50, 90.0f, 1.0f, N, N);
  // Output (i, j) samples (cx - (j-cy), cy + (i-cx)).
  for (const auto& [i, j] : {std::pair{45, 50}, std::pair{40, 57}, std::pair{31, 44}})
    EXPECT_NEAR(out[j * S + i], img[(50 + (i - 40)) * S + 40 - (j - 50)], 0.5f) << i << "," << j;
}

TEST_F(VaskFeatureTest, SpectralSpreadSeparatesToneFromNoise) {
  std::vector<float> img(vaskc::kPlaneFloats, 0.0f);
  EXPECT_EQ(vask_block_spectral_spread(img.data(), 48, 48, g()), 0.0f);
  for (int32_t y = 0; y < N; ++y)
    for (int32_t x = 0; x < N; ++x) img[y * S + x] = std::cos(2.0f * static_cast<float>(M_PI) * (x * 0.25f + y * 0.1f));
  const float tone = vask_block_spectral_spread(img.data(), 48, 48, g());
  vasktest::Rng rng(2);
  for (float& v : img) v = static_cast<float>(rng.normal());
  const float noise = vask_block_spectral_spread(img.data(), 48, 48, g());
  // A single strong bin holds more than the share on its own: no bin is
  // counted. Noise spreads its power over the ring.
  EXPECT_EQ(tone, 0.0f);
  EXPECT_GT(noise, 1.0f);
  EXPECT_LE(noise, 10.0f);
}

struct LoopCase {
  int32_t type;
  vasktest::Pattern pattern;
};

class VaskLoopPrints : public VaskFeatureTest, public ::testing::WithParamInterface<LoopCase> {};

// Over a grid of core positions: most cores the search reports lie within
// 5 pixels of the true one, and feature point 0 lies near the core in most
// prints.
TEST_P(VaskLoopPrints, PointsNearTheCore) {
  const auto [type, pattern] = GetParam();
  const int32_t n = vasktest::sideOf(type);
  int32_t total = 0, near0 = 0, found = 0, foundNear = 0;
  std::vector<uint8_t> tpl(VASK_FULL_TEMPLATE_SIZE);
  for (int32_t dy = -8; dy <= 8; dy += 4)
    for (int32_t dx = -8; dx <= 8; dx += 4) {
      vasktest::PrintSpec p;
      p.sensorType = type;
      p.pattern = pattern;
      p.coreX = n / 2 + dx + 0.3;
      p.coreY = n / 2 + dy + 0.6;
      p.noise = 25;
      p.seed = static_cast<uint64_t>(100 + 31 * dx + dy);
      const auto raw = vasktest::makePrint(p);
      float q, s;
      ASSERT_EQ(vask_create_template(raw.data(), tpl.data(), &q, &s, type), 0);
      const VaskFeatures& ft = f();
      const double cx = vasktest::toGrid(p.coreX, type), cy = vasktest::toGrid(n - 1 - p.coreY, type);
      ++total;
      if (ft.coreFound > 0.5f) {
        ++found;
        foundNear += std::hypot(ft.ref.x - cx, ft.ref.y - cy) <= 5.0;
      }
      near0 += std::hypot(ft.points[0].x - cx, ft.points[0].y - cy) <= 10.0;
    }
  EXPECT_GE(found, total / 3);
  EXPECT_GE(4 * foundNear, 3 * found);
  EXPECT_GE(near0, total / 2);
}

INSTANTIATE_TEST_SUITE_P(Prints, VaskLoopPrints,
                         ::testing::Values(LoopCase{24, vasktest::Pattern::Loop}, LoopCase{101, vasktest::Pattern::Loop},
                                           LoopCase{24, vasktest::Pattern::Whorl},
                                           LoopCase{101, vasktest::Pattern::Whorl}));

}  // namespace
