#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "context.h"
#include "image/stages.h"
#include "vask/vask.h"
#include "vask_test_images.h"

namespace {

constexpr int32_t N = 96, S = 98;

std::vector<float> plane() { return std::vector<float>(vaskc::kPlaneFloats, 0.0f); }

struct Bin {
  int32_t kx, ky;
  bool kept;
};

class VaskBandpass : public ::testing::TestWithParam<Bin> {};

// The ring above 0.16 and up to 0.5 cycles per pixel survives.
TEST_P(VaskBandpass, KeepsTheRing) {
  const auto [kx, ky, kept] = GetParam();
  auto p = plane();
  for (int32_t y = 0; y < N; ++y)
    for (int32_t x = 0; x < N; ++x)
      p[y * S + x] = std::cos(2.0f * static_cast<float>(M_PI) * (static_cast<float>(kx * x + ky * y) / N) + 0.3f);
  const auto in = p;
  ASSERT_EQ(vask_bandpass(p.data(), N, N), 0);
  double err = 0, energy = 0;
  for (int32_t y = 0; y < N; ++y)
    for (int32_t x = 0; x < N; ++x) {
      const float want = kept ? in[y * S + x] : 0.0f;
      err = std::max(err, static_cast<double>(std::abs(p[y * S + x] - want)));
      energy += in[y * S + x] * in[y * S + x];
    }
  ASSERT_GT(energy, 100.0);
  EXPECT_LT(err, 1e-4) << kx << "," << ky;
}

INSTANTIATE_TEST_SUITE_P(Bins, VaskBandpass,
                         ::testing::Values(Bin{0, 0, false}, Bin{5, 0, false}, Bin{15, 0, false}, Bin{16, 0, true},
                                           Bin{30, 0, true}, Bin{47, 0, true}, Bin{0, 20, true}, Bin{0, -15, false},
                                           Bin{10, 10, false}, Bin{12, -12, true}, Bin{40, 30, false},
                                           Bin{30, -30, true}));

TEST(VaskBox7, EqualsClampedBruteForce) {
  vasktest::Rng rng(3);
  auto p = plane();
  for (int32_t y = 0; y < N; ++y)
    for (int32_t x = 0; x < N; ++x) p[y * S + x] = static_cast<float>(rng.uniform());
  auto out = p;
  vask_box7(out.data(), out.data(), N, N, S);
  for (int32_t y = 0; y < N; ++y)
    for (int32_t x = 0; x < N; ++x) {
      double sum = 0;
      for (int32_t j = -3; j <= 3; ++j)
        for (int32_t i = -3; i <= 3; ++i) sum += p[std::clamp(y + j, 0, N - 1) * S + std::clamp(x + i, 0, N - 1)];
      ASSERT_NEAR(out[y * S + x], sum / 49.0, 2e-5) << x << "," << y;
    }
}

TEST(VaskEqualise, SpansTheLevelsAroundZero) {
  vasktest::Rng rng(5);
  auto p = plane();
  for (int32_t y = 0; y < N; ++y)
    for (int32_t x = 0; x < N; ++x) p[y * S + x] = static_cast<float>(rng.normal() * 3.0 + 1.0);
  vask_equalise(p.data(), N, N);
  const VaskPlaneStats st = vask_plane_stats(p.data(), N, N);
  EXPECT_NEAR(st.mean, 0.0f, 1e-3f);
  // The minimum's level maps to 0 and the maximum's to 255.
  EXPECT_NEAR(st.max - st.min, 255.0f, 1e-3f);

  auto flat = plane();
  std::fill(flat.begin(), flat.end(), 2.5f);
  vask_equalise(flat.data(), N, N);
  EXPECT_EQ(flat[50 * S + 50], 2.5f);
}

class VaskProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(vask_init(), 0);
    ASSERT_EQ(vask_set_template_kind(3), 0);
  }
  void TearDown() override { vask_cleanup(); }
  static float quality(const std::vector<uint8_t>& raw, int32_t type) {
    float q = -1, s, f, r;
    EXPECT_EQ(vask_image_quality(raw.data(), &q, &s, &f, &r, type), 0);
    EXPECT_EQ(r, 0.0f);
    return q;
  }
  static const VaskFeatures& features() { return vask_context().storage->features; }
};

TEST_F(VaskProbeTest, UniformImageHasNoForeground) {
  const auto raw = vasktest::uniformImage(VASK_SENSOR_128, 128);
  EXPECT_EQ(quality(raw, VASK_SENSOR_128), 0.0f);
  const VaskFeatures& f = features();
  for (int32_t y = 0; y < N; ++y)
    for (int32_t x = 0; x < N; ++x) {
      ASSERT_EQ(f.mask[y * S + x], 0.0f);
      ASSERT_EQ(f.cosT[y * S + x], 0.0f);
      ASSERT_EQ(f.sinT[y * S + x], 1.0f);
    }
}

TEST_F(VaskProbeTest, MaskBorderIsAlwaysEmpty) {
  for (int32_t type : {VASK_SENSOR_96, VASK_SENSOR_128}) {
    vasktest::PrintSpec p;
    p.sensorType = type;
    p.noise = 10;
    ASSERT_GT(quality(vasktest::makePrint(p), type), 50.0f);
    const VaskFeatures& f = features();
    for (int32_t i = 0; i < N; ++i)
      for (int32_t e : {0, 1, N - 2, N - 1}) {
        ASSERT_EQ(f.mask[e * S + i], 0.0f);
        ASSERT_EQ(f.mask[i * S + e], 0.0f);
      }
  }
}

struct Wave {
  int32_t type;
  double degrees;
};

class VaskPlaneWave : public VaskProbeTest, public ::testing::WithParamInterface<Wave> {};

TEST_P(VaskPlaneWave, DirectionWithinTwoDegrees) {
  const auto [type, degrees] = GetParam();
  vasktest::PrintSpec p;
  p.sensorType = type;
  p.pattern = vasktest::Pattern::Plane;
  p.angleDeg = degrees;
  p.period = 5.0;
  p.flipRows = false;
  ASSERT_GT(quality(vasktest::makePrint(p), type), 50.0f);
  const VaskFeatures& f = features();
  // Away from the image edge, where the band-pass rings on the pad step.
  const int32_t lo = type == VASK_SENSOR_96 ? 28 : 12, hi = N - lo;
  double worst = 0;
  for (int32_t y = lo; y < hi; ++y)
    for (int32_t x = lo; x < hi; ++x) {
      ASSERT_EQ(f.mask[y * S + x], 1.0f);
      ASSERT_GE(f.cosT[y * S + x], 0.0f);
      const double theta = std::atan2(f.sinT[y * S + x], f.cosT[y * S + x]);
      // Directions are axial: compare doubled angles.
      const double d = std::remainder(2.0 * theta - 2.0 * degrees * M_PI / 180.0, 2.0 * M_PI) / 2.0;
      worst = std::max(worst, std::abs(d) * 180.0 / M_PI);
    }
  EXPECT_LT(worst, 2.0);
}

INSTANTIATE_TEST_SUITE_P(Angles, VaskPlaneWave,
                         ::testing::Values(Wave{101, 0}, Wave{101, 30}, Wave{101, 60}, Wave{101, 90}, Wave{101, 120},
                                           Wave{101, 150}, Wave{24, 0}, Wave{24, 45}, Wave{24, 100}, Wave{24, 165}));

TEST_F(VaskProbeTest, QualityOrdersCleanNoisyBlurred) {
  for (int32_t type : {VASK_SENSOR_96, VASK_SENSOR_128}) {
    vasktest::PrintSpec p;
    p.sensorType = type;
    p.noise = 20;
    const float clean = quality(vasktest::makePrint(p), type);
    p.noise = 120;
    const float noisy = quality(vasktest::makePrint(p), type);
    p.noise = 40;
    p.blurPasses = 2;
    const float blurred = quality(vasktest::makePrint(p), type);
    EXPECT_GT(clean, noisy + 5) << type;
    EXPECT_GT(noisy, blurred + 5) << type;
  }
}

}  // namespace
