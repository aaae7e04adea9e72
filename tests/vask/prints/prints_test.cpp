#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "context.h"
#include "emu/fingergen.h"
#include "vask/vask.h"
#include "vask_test_images.h"

namespace {

class VaskPrints : public ::testing::TestWithParam<int32_t> {
 protected:
  void SetUp() override {
    ASSERT_EQ(vask_init(), 0);
    ASSERT_EQ(vask_set_template_kind(3), 0);
  }
  void TearDown() override { vask_cleanup(); }
  int32_t side() const { return vasktest::sideOf(GetParam()); }
  emu::Impression impression(uint32_t finger, uint32_t index) {
    const uint16_t n = static_cast<uint16_t>(side());
    return generator().impression(finger, index, emu::SensorGeometry{n, n, 250});
  }
  float create(const std::vector<uint8_t>& raw) {
    std::vector<uint8_t> tpl(VASK_FULL_TEMPLATE_SIZE);
    float q = -1, s;
    EXPECT_EQ(vask_create_template(raw.data(), tpl.data(), &q, &s, GetParam()), 0);
    return q;
  }

 private:
  // Shared by every case of the process: the masters take the time.
  static emu::FingerGenerator& generator() {
    static emu::FingerGenerator gen(7);
    return gen;
  }
};

// Over impressions with a core in the window: feature point 0 sits near it
// in most, and most cores the search reports are near it (images flipped as
// the adapter hands them over).
TEST_P(VaskPrints, FeaturePointsNearTheCore) {
  const int32_t type = GetParam(), n = side();
  int32_t withCore = 0, near0 = 0, found = 0, foundNear = 0;
  for (uint32_t finger = 1; finger <= 12; ++finger)
    for (uint32_t k = 0; k < 3; ++k) {
      const emu::Impression imp = impression(finger, k);
      if (!imp.truth.core) continue;
      create(vasktest::flipRows(imp.pixels, n));
      const VaskFeatures& f = vask_context().storage->features;
      const double cx = vasktest::toGrid(imp.truth.core->x, type);
      const double cy = vasktest::toGrid(n - 1 - imp.truth.core->y, type);
      ++withCore;
      near0 += std::hypot(f.points[0].x - cx, f.points[0].y - cy) <= 12.0;
      if (f.coreFound > 0.5f) {
        ++found;
        foundNear += std::hypot(f.ref.x - cx, f.ref.y - cy) <= 8.0;
      }
    }
  ASSERT_GE(withCore, 20);
  EXPECT_GE(4 * near0, 3 * withCore) << near0 << " of " << withCore;
  EXPECT_GE(found, withCore / 3);
  EXPECT_GE(3 * foundNear, 2 * found) << foundNear << " of " << found;
}

TEST_P(VaskPrints, QualityOrdersCleanNoisyBlurred) {
  const int32_t n = side();
  int32_t ordered = 0, total = 0;
  for (uint32_t finger = 1; finger <= 8; ++finger) {
    const emu::Impression imp = impression(finger, 0);
    const auto raw = vasktest::flipRows(imp.pixels, n);
    const float clean = create(raw);
    if (clean < 50.0f) continue;  // a partial touch tells nothing here
    const float noisy = create(vasktest::degrade(raw, n, 0, 70.0, finger));
    const float blurred = create(vasktest::degrade(raw, n, 2, 25.0, finger));
    ++total;
    ordered += clean > noisy && noisy > blurred;
  }
  ASSERT_GE(total, 4);
  EXPECT_GE(ordered, total - 1) << ordered << " of " << total;
}

INSTANTIATE_TEST_SUITE_P(Types, VaskPrints, ::testing::Values(VASK_SENSOR_96, VASK_SENSOR_128));

}  // namespace
