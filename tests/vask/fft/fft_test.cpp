#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "context.h"
#include "fft/fft.h"
#include "fft/line_resampler.h"
#include "fft/resample.h"
#include "fft/taper.h"
#include "vask/vask.h"
#include "vask_test_images.h"

namespace {

std::vector<float> randomPlane(int32_t W, int32_t H, uint64_t seed) {
  vasktest::Rng rng(seed);
  std::vector<float> p(static_cast<size_t>(H) * (W + 2), 0.0f);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) p[y * (W + 2) + x] = static_cast<float>(rng.uniform() * 2 - 1);
  return p;
}

struct Size {
  int32_t W, H;
};

class VaskFft2dTest : public ::testing::TestWithParam<Size> {};

TEST_P(VaskFft2dTest, ScalingIdentities) {
  const auto [W, H] = GetParam();
  const std::vector<float> in = randomPlane(W, H, 7);
  std::vector<float> a = in, b = in;
  ASSERT_EQ(vask_fft2d(a.data(), W, H, 1, 0), 0);
  ASSERT_EQ(vask_fft2d(a.data(), W, H, 0, 0), 0);  // both scaled: input / (W*H)
  ASSERT_EQ(vask_fft2d(b.data(), W, H, 1, 0), 0);
  ASSERT_EQ(vask_fft2d(b.data(), W, H, 0, 1), 0);  // scaled forward, plain inverse: input
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const size_t i = static_cast<size_t>(y) * (W + 2) + x;
      ASSERT_NEAR(a[i] * W * H, in[i], 1e-4f);
      ASSERT_NEAR(b[i], in[i], 1e-4f);
    }
}

TEST_P(VaskFft2dTest, ForwardIsNegativeExponent) {
  const auto [W, H] = GetParam();
  std::vector<float> p(static_cast<size_t>(H) * (W + 2), 0.0f);
  // sin(2 pi 3x/W + 2 pi 2y/H): with the forward sign -1 bin (3, 2) holds -i/2.
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      p[y * (W + 2) + x] = std::sin(2.0f * static_cast<float>(M_PI) * (3.0f * x / W + 2.0f * y / H));
  ASSERT_EQ(vask_fft2d(p.data(), W, H, 1, 0), 0);
  const size_t bin = (2 * static_cast<size_t>(W / 2 + 1) + 3) * 2;
  EXPECT_NEAR(p[bin], 0.0f, 1e-5f);
  EXPECT_NEAR(p[bin + 1], -0.5f, 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(Sizes, VaskFft2dTest, ::testing::Values(Size{96, 96}, Size{32, 32}, Size{32, 64}));

TEST(VaskTaper, EdgeFactors) {
  const int32_t W = 16, H = 12, stride = W + 2;
  std::vector<float> p(static_cast<size_t>(H) * stride, 1.0f);
  vask_taper_edges(p.data(), W, H, 4, stride);
  const float f[4] = {0.0f, 0.1464466f, 0.5f, 0.8535534f};
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(p[6 * stride + i], f[i], 1e-6f);
    EXPECT_NEAR(p[6 * stride + W - 1 - i], f[i], 1e-6f);
    EXPECT_NEAR(p[i * stride + 8], f[i], 1e-6f);
    EXPECT_NEAR(p[(H - 1 - i) * stride + 8], f[i], 1e-6f);
    EXPECT_NEAR(p[i * stride + i], f[i] * f[i], 1e-6f);
  }
  EXPECT_FLOAT_EQ(p[6 * stride + 8], 1.0f);
}

struct LineCase {
  int32_t n, m, k;
};

class VaskLineResample : public ::testing::TestWithParam<LineCase> {};

// A sine of k cycles over n samples comes out as n times the same sine at k
// cycles over m samples, phase included (catches halfcomplex order and sign).
TEST_P(VaskLineResample, SinePhaseIsExact) {
  const auto [n, m, k] = GetParam();
  VaskLineResampler r(n, m);
  ASSERT_TRUE(r.ok());
  std::vector<float> in(n), out(m);
  const double phase = 0.7;
  for (int32_t i = 0; i < n; ++i) in[i] = static_cast<float>(std::sin(2 * M_PI * k * i / n + phase));
  const std::vector<float> kept = in;
  r.run(in.data(), out.data());
  EXPECT_EQ(in, kept);
  for (int32_t t = 0; t < m; ++t)
    ASSERT_NEAR(out[t] / n, std::sin(2 * M_PI * k * t / m + phase), 2e-5) << "t=" << t;
}

INSTANTIATE_TEST_SUITE_P(Lengths, VaskLineResample,
                         ::testing::Values(LineCase{144, 96, 1}, LineCase{144, 96, 13}, LineCase{144, 96, 47},
                                           LineCase{128, 96, 5}, LineCase{128, 96, 31}, LineCase{128, 96, 47}));

VaskGeometry geometry(int32_t type) {
  VaskGeometry g;
  EXPECT_TRUE(vask_lookup_sensor(type, g));
  return g;
}

TEST(VaskResample, UniformGreyBecomesZero) {
  const VaskGeometry g = geometry(VASK_SENSOR_128);
  std::vector<float> out(vaskc::kPlaneFloats), mask(vaskc::kPlaneFloats);
  const auto raw = vasktest::uniformImage(VASK_SENSOR_128, 128);
  ASSERT_EQ(vask_resample_image(raw.data(), out.data(), mask.data(), g, 64, 64), 0);
  for (int32_t y = 0; y < 96; ++y)
    for (int32_t x = 0; x < 96; ++x) ASSERT_NEAR(out[y * 98 + x], 0.0f, 1e-3f);
}

TEST(VaskResample, SineImageKeepsPhaseOnTheGrid) {
  const VaskGeometry g = geometry(VASK_SENSOR_128);
  std::vector<uint8_t> raw(128 * 128);
  for (int32_t y = 0; y < 128; ++y)
    for (int32_t x = 0; x < 128; ++x)
      raw[y * 128 + x] = static_cast<uint8_t>(std::lround(128 + 100 * std::sin(2 * M_PI * (8.0 * x + 3.0 * y) / 128 + 0.4)));
  std::vector<float> out(vaskc::kPlaneFloats), mask(vaskc::kPlaneFloats);
  ASSERT_EQ(vask_resample_image(raw.data(), out.data(), mask.data(), g, 64, 64), 0);
  for (int32_t y = 4; y < 92; ++y)
    for (int32_t x = 4; x < 92; ++x)
      ASSERT_NEAR(out[y * 98 + x], 100 * std::sin(2 * M_PI * (8.0 * x + 3.0 * y) / 96 + 0.4), 1.0) << x << "," << y;
}

struct MaskCase {
  int32_t type, lo, hi;  // mask on [lo, hi) in both directions
};

class VaskInitialMask : public ::testing::TestWithParam<MaskCase> {};

TEST_P(VaskInitialMask, CoversTheImageOnTheGrid) {
  const auto [type, lo, hi] = GetParam();
  const VaskGeometry g = geometry(type);
  std::vector<float> out(vaskc::kPlaneFloats), mask(vaskc::kPlaneFloats, 7.0f);
  const auto raw = vasktest::uniformImage(type, 200);
  ASSERT_EQ(vask_resample_image(raw.data(), out.data(), mask.data(), g, g.rawW / 2, g.rawH / 2), 0);
  for (int32_t y = 0; y < 96; ++y)
    for (int32_t x = 0; x < 96; ++x) {
      const bool in = x >= lo && x < hi && y >= lo && y < hi;
      ASSERT_EQ(mask[y * 98 + x], in ? 1.0f : 0.0f) << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Types, VaskInitialMask, ::testing::Values(MaskCase{24, 16, 80}, MaskCase{101, 2, 94}));

// A bright 96x96 image sits in the central 64x64 of the grid: the middle is
// far above the pads, the outer band far below it.
TEST(VaskResample, SmallImageFillsTheCentre) {
  const VaskGeometry g = geometry(VASK_SENSOR_96);
  std::vector<float> out(vaskc::kPlaneFloats), mask(vaskc::kPlaneFloats);
  const auto raw = vasktest::uniformImage(VASK_SENSOR_96, 250);
  ASSERT_EQ(vask_resample_image(raw.data(), out.data(), mask.data(), g, 48, 48), 0);
  for (int32_t i = 20; i < 76; ++i) {
    EXPECT_GT(out[48 * 98 + i], 40.0f) << i;
    EXPECT_GT(out[i * 98 + 48], 40.0f) << i;
  }
  for (int32_t i : {6, 8, 10, 86, 88}) {
    EXPECT_LT(out[48 * 98 + i], 0.0f) << i;
    EXPECT_LT(out[i * 98 + 48], 0.0f) << i;
  }
}

TEST(VaskPlans, NoneOutliveTheBracket) {
  const int32_t before = vask_live_plans();
  const auto raw = vasktest::makePrint({});
  std::vector<uint8_t> tpl(VASK_FULL_TEMPLATE_SIZE);
  float q, s;
  for (int32_t i = 0; i < 100; ++i) {
    ASSERT_EQ(vask_init(), 0);
    ASSERT_EQ(vask_init(), 0);  // a second init keeps what exists
    EXPECT_EQ(vask_live_plans(), before + 4);
    if (i % 10 == 0) {
      ASSERT_EQ(vask_set_template_kind(3), 0);
      ASSERT_EQ(vask_create_template(raw.data(), tpl.data(), &q, &s, VASK_SENSOR_128), 0);
      EXPECT_EQ(vask_live_plans(), before + 4);
    }
    ASSERT_EQ(vask_cleanup(), 0);
    ASSERT_EQ(vask_live_plans(), before);
  }
}

}  // namespace
