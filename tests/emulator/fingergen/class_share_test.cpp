// Pattern classes come in the shares of real ten-print collections, and each
// class puts its singular points where that class has them.

#include <gtest/gtest.h>

#include <array>

#include "random.h"
#include "singular_points.h"

namespace {

using emu::FingerClass;

TEST(FingergenClasses, SharesAndSingularPointsFollowTheClass) {
  constexpr int kDraws = 6000;
  // Arch, tented arch, left loop, right loop, whorl.
  constexpr std::array<double, 5> kExpected = {0.037, 0.029, 0.338, 0.317, 0.279};
  std::array<int, 5> count{};
  const emu::Point2 centre{170, 220};
  for (std::uint64_t i = 0; i < kDraws; ++i) {
    emu::fingergen::Rng rng(emu::fingergen::hashKey({99, i}));
    const emu::OrientationModel m = emu::fingergen::drawOrientationModel(rng, centre);
    ++count[static_cast<int>(m.fingerClass())];
    const auto& c = m.cores();
    const auto& d = m.deltas();
    switch (m.fingerClass()) {
      case FingerClass::Arch:
        ASSERT_TRUE(c.empty() && d.empty());
        break;
      case FingerClass::TentedArch:
        ASSERT_TRUE(c.size() == 1 && d.size() == 1);
        EXPECT_GT(d[0].y, c[0].y);
        break;
      case FingerClass::LeftLoop:  // opens to the left: the delta is on the right
        ASSERT_TRUE(c.size() == 1 && d.size() == 1);
        EXPECT_GT(d[0].x, c[0].x);
        EXPECT_GT(d[0].y, c[0].y);
        break;
      case FingerClass::RightLoop:
        ASSERT_TRUE(c.size() == 1 && d.size() == 1);
        EXPECT_LT(d[0].x, c[0].x);
        EXPECT_GT(d[0].y, c[0].y);
        break;
      case FingerClass::Whorl:
        ASSERT_TRUE(c.size() == 2 && d.size() == 2);
        EXPECT_LT(std::min(d[0].x, d[1].x), centre.x);
        EXPECT_GT(std::max(d[0].x, d[1].x), centre.x);
        break;
    }
  }
  for (int k = 0; k < 5; ++k)
    EXPECT_NEAR(static_cast<double>(count[k]) / kDraws, kExpected[k], 0.02)
        << emu::fingerClassName(static_cast<FingerClass>(k));
}

}  // namespace
