// Realism checks: each measures the rendered images independently and
// compares with the ground truth or with what real prints show.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "emu/fingergen.h"
#include "image_analysis.h"

namespace {

using emu::FingerGenerator;
using emu::Impression;
using emu::Point2;
using emu::SensorGeometry;
using fingergen_test::GreyView;

constexpr double kDegree = std::numbers::pi / 180.0;
constexpr double kMasterPixelsPerMm = 500.0 / 25.4;

GreyView view(const Impression& imp) { return {imp.pixels.data(), imp.geometry.width, imp.geometry.height}; }

bool contactAround(const Impression& imp, int x, int y, int r) {
  for (int dy = -r; dy <= r; dy += r)
    for (int dx = -r; dx <= r; dx += r)
      if (!imp.truth.inContact(x + dx, y + dy)) return false;
  return true;
}

double distanceToSingularPoint(const Impression& imp, Point2 p) {
  double best = 1e9;
  const auto& model = imp.truth.master->orientation();
  for (const auto* list : {&model.cores(), &model.deltas()})
    for (const Point2& s : *list) {
      const Point2 q = imp.truth.toImage(s);
      best = std::min(best, std::hypot(q.x - p.x, q.y - p.y));
    }
  return best;
}

struct GeometryCase {
  SensorGeometry geometry;
  int tensorRadius;  // about two ridge periods across
  int patch;         // DFT size
};

class FingergenPerGeometry : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(FingergenPerGeometry, GradientOrientationFollowsTheModelInsideTheContact) {
  const auto [g, r, patch] = GetParam();
  (void)patch;
  FingerGenerator gen(21);
  double sum = 0.0;
  int n = 0;
  for (std::uint32_t k = 0; k < 12; ++k) {
    const Impression imp = gen.impression(k / 3, k, g);
    for (int y = r + 2; y < g.height - r - 2; y += 6)
      for (int x = r + 2; x < g.width - r - 2; x += 6) {
        if (!contactAround(imp, x, y, r + 2)) continue;
        if (distanceToSingularPoint(imp, {double(x), double(y)}) < 2.0 * r) continue;
        const double measured = fingergen_test::ridgeDirection(view(imp), x, y, r);
        sum += fingergen_test::lineAngleDifference(measured, imp.truth.orientationAt({double(x), double(y)}));
        ++n;
      }
  }
  ASSERT_GT(n, 100);
  EXPECT_LT(sum / n, 9.0 * kDegree) << "mean error " << sum / n / kDegree << " deg over " << n << " points";
}

TEST_P(FingergenPerGeometry, DominantRidgePeriodMatchesThePeriodMapAtTheSensorResolution) {
  const auto [g, r, patch] = GetParam();
  (void)r;
  FingerGenerator gen(33);
  int measured = 0;
  for (std::uint32_t k = 0; k < 24 && measured < 6; ++k) {
    const Impression imp = gen.impression(k, 0, g);
    const int x0 = (g.width - patch) / 2, y0 = (g.height - patch) / 2;
    if (!contactAround(imp, g.width / 2, g.height / 2, patch / 2)) continue;
    const double period = fingergen_test::dominantPeriod(view(imp), x0, y0, patch);
    const Point2 m = imp.truth.toMaster({g.width / 2.0, g.height / 2.0});
    const double intended = imp.truth.master->periodAt(int(m.x), int(m.y)) * g.dpi / 500.0;
    const double scale = g.dpi / 500.0;
    EXPECT_GE(period, 6.5 * scale);
    EXPECT_LE(period, 13.0 * scale);
    // Where the flow fans out (around loops and deltas) grown ridges space
    // out a little beyond the map before a new ridge fits in between.
    EXPECT_NEAR(period, intended, 0.25 * intended) << "impression of finger " << k;
    ++measured;
  }
  EXPECT_GE(measured, 4);
}

INSTANTIATE_TEST_SUITE_P(ChipGeometries, FingergenPerGeometry,
                         ::testing::Values(GeometryCase{{96, 96, 250}, 5, 48}, GeometryCase{{128, 128, 250}, 5, 64},
                                           GeometryCase{{128, 128, 500}, 9, 64}, GeometryCase{{64, 64, 250}, 5, 32}),
                         [](const auto& info) {
                           const SensorGeometry g = info.param.geometry;
                           return std::to_string(g.width) + "x" + std::to_string(g.height) + "at" +
                                  std::to_string(g.dpi);
                         });

// Turn of the ridge direction around a closed ring of sample points:
// about +-pi around a core or a delta, 0 elsewhere.
template <typename Direction>
double poincareTurn(Point2 centre, double radius, Direction direction) {
  constexpr int kSteps = 32;
  double turn = 0.0, previous = direction(centre.x + radius, centre.y);
  for (int i = 1; i <= kSteps; ++i) {
    const double a = 2.0 * std::numbers::pi * i / kSteps;
    const double d = direction(centre.x + radius * std::cos(a), centre.y + radius * std::sin(a));
    double step = d - previous;
    while (step > std::numbers::pi / 2) step -= std::numbers::pi;
    while (step < -std::numbers::pi / 2) step += std::numbers::pi;
    turn += step;
    previous = d;
  }
  return turn;
}

TEST(FingergenTruth, ReportedCoresAreWhereTheImageTurns) {
  // The ridges of the rendered image make a half turn around the reported
  // core, as the model says.
  struct Case {
    SensorGeometry geometry;
    double ring;
    int tensorRadius;
  };
  FingerGenerator gen(3);  // both resolutions look at the same fingers
  for (const Case c : {Case{{128, 128, 250}, 10.0, 4}, Case{{128, 128, 500}, 20.0, 7}}) {
    int checked = 0;
    for (std::uint32_t f = 0; f < 30 && checked < 4; ++f) {
      const Impression imp = gen.impression(f, 0, c.geometry);
      if (!imp.truth.core || imp.truth.cores.size() != 1) continue;  // whorls' two cores are too close for one ring
      const Point2 core = *imp.truth.core;
      const double reach = c.ring + c.tensorRadius + 2;
      if (core.x < reach || core.y < reach || core.x > c.geometry.width - 1 - reach ||
          core.y > c.geometry.height - 1 - reach || !contactAround(imp, int(core.x), int(core.y), int(reach)))
        continue;
      const auto measured = [&](double x, double y) {
        return fingergen_test::ridgeDirection(view(imp), int(std::lround(x)), int(std::lround(y)), c.tensorRadius);
      };
      const double modelTurn = poincareTurn(core, c.ring, [&](double x, double y) {
        return imp.truth.orientationAt({x, y});
      });
      EXPECT_NEAR(std::abs(modelTurn), std::numbers::pi, 0.2);
      EXPECT_NEAR(poincareTurn(core, c.ring, measured), modelTurn, 0.8) << "finger " << f;
      ++checked;
    }
    EXPECT_GE(checked, 2) << c.geometry.dpi << " dpi";
  }
}

// Fingers of two seeds, every pattern class among them.
constexpr std::pair<std::uint64_t, std::uint32_t> kDensitySample[] = {
    {5, 0}, {5, 1}, {5, 2}, {5, 3}, {5, 4}, {5, 5}, {1, 0}, {1, 3}, {1, 5}, {1, 8}, {1, 9}, {1, 11}, {1, 14}, {1, 17},
};

TEST(FingergenMaster, MinutiaDensityIsThatOfRealPrints) {
  // Real fingertips carry a few tens of ridge endings and forks over the
  // pad, a density of roughly 0.1 to 0.5 per square millimetre.
  for (const auto& [seed, f] : kDensitySample) {
    const auto master = FingerGenerator::makeMaster(seed, f);
    const int w = master->width(), h = master->height();
    std::vector<std::uint8_t> ridge(master->ridges().size()), region(ridge.size());
    int area = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * w + x;
        ridge[i] = master->ridges()[i] > 0.0f;
        const double u = (x - master->centre().x) / (master->semiAxes().x - 25);
        const double v = (y - master->centre().y) / (master->semiAxes().y - 25);
        region[i] = u * u + v * v < 1.0;
        area += region[i];
      }
    const auto m = fingergen_test::countMinutiae(ridge, region, w, h);
    const double mm2 = area / (kMasterPixelsPerMm * kMasterPixelsPerMm);
    const double endings = m.endings / mm2, all = (m.endings + m.bifurcations) / mm2;
    SCOPED_TRACE("seed " + std::to_string(seed) + " finger " + std::to_string(f) + ": " + std::to_string(m.endings) +
                 " endings, " + std::to_string(m.bifurcations) + " forks over " + std::to_string(mm2) + " mm2");
    EXPECT_GE(m.endings, 10);
    EXPECT_GE(endings, 0.05);
    EXPECT_GE(all, 0.1);
    EXPECT_LE(all, 0.6);
  }
}

// Normalised correlation of two impressions over the skin they share, after
// undoing the ground-truth pose of each: a pixel of `a` is compared with the
// point of `b` that shows the same master point. The rim of the contact,
// where contrast fades, is left out: it would correlate between any two
// fingers placed alike.
double alignedCorrelation(const Impression& a, const Impression& b, int* overlap) {
  double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  int n = 0;
  const SensorGeometry g = b.geometry;
  for (int y = 0; y < a.geometry.height; ++y)
    for (int x = 0; x < a.geometry.width; ++x) {
      if (!contactAround(a, x, y, 6)) continue;
      const Point2 q = b.truth.toImage(a.truth.toMaster({double(x), double(y)}));
      const int qx = static_cast<int>(std::floor(q.x)), qy = static_cast<int>(std::floor(q.y));
      if (!contactAround(b, qx, qy, 6) || !b.truth.inContact(qx + 1, qy + 1)) continue;
      const double tx = q.x - qx, ty = q.y - qy;
      const auto px = [&](int xx, int yy) { return double(b.pixels[static_cast<std::size_t>(yy) * g.width + xx]); };
      const double vb = (1 - ty) * ((1 - tx) * px(qx, qy) + tx * px(qx + 1, qy)) +
                        ty * ((1 - tx) * px(qx, qy + 1) + tx * px(qx + 1, qy + 1));
      const double va = a.pixels[static_cast<std::size_t>(y) * a.geometry.width + x];
      sa += va, sb += vb, saa += va * va, sbb += vb * vb, sab += va * vb;
      ++n;
    }
  *overlap = n;
  if (n == 0) return 0.0;
  const double cov = sab / n - sa / n * sb / n;
  return cov / std::sqrt((saa / n - sa / n * sa / n) * (sbb / n - sb / n * sb / n));
}

TEST(FingergenImpressions, OneFingerAgreesWithItselfAfterUndoingThePoseAndDiffersFromOthers) {
  FingerGenerator gen(8);
  for (const SensorGeometry g : {SensorGeometry{128, 128, 250}, SensorGeometry{128, 128, 500}}) {
    double genuineMin = 1.0, impostorMax = -1.0;
    int genuinePairs = 0, impostorPairs = 0;
    for (std::uint32_t f = 0; f < 4; ++f) {
      const Impression a = gen.impression(f, 0, g);
      for (std::uint32_t k = 1; k <= 3; ++k) {
        int overlap = 0;
        const double genuine = alignedCorrelation(a, gen.impression(f, k, g), &overlap);
        if (overlap > 800) genuineMin = std::min(genuineMin, genuine), ++genuinePairs;
        const double impostor = alignedCorrelation(a, gen.impression(f + 10, k, g), &overlap);
        if (overlap > 800) impostorMax = std::max(impostorMax, impostor), ++impostorPairs;
      }
    }
    ASSERT_GE(genuinePairs, 6);
    ASSERT_GE(impostorPairs, 6);
    EXPECT_GT(genuineMin, 0.45) << g.dpi << " dpi";
    EXPECT_LT(impostorMax, 0.2) << g.dpi << " dpi";
  }
}

TEST(FingergenImpressions, WetSkinPrintsWiderRidgesThanDrySkin) {
  // Share of the contact area that is ridge: the pixels darker than halfway
  // between the valley and ridge grey levels of the impression.
  FingerGenerator gen(14);
  std::vector<double> moisture, ridgeShare;
  for (std::uint32_t k = 0; k < 40; ++k) {
    const Impression imp = gen.impression(k % 4, k, {128, 128, 500});
    std::vector<std::uint8_t> inside;
    for (int y = 0; y < 128; ++y)
      for (int x = 0; x < 128; ++x)
        if (contactAround(imp, x, y, 8)) inside.push_back(imp.pixels[y * 128 + x]);
    if (inside.size() < 2000) continue;
    std::sort(inside.begin(), inside.end());
    const double threshold = 0.5 * (inside[inside.size() / 20] + inside[inside.size() * 19 / 20]);
    const auto dark = std::count_if(inside.begin(), inside.end(), [&](std::uint8_t v) { return v < threshold; });
    moisture.push_back(imp.truth.moisture);
    ridgeShare.push_back(static_cast<double>(dark) / static_cast<double>(inside.size()));
  }
  ASSERT_GE(moisture.size(), 15u);
  const double n = static_cast<double>(moisture.size());
  double mx = 0, my = 0;
  for (std::size_t i = 0; i < moisture.size(); ++i) mx += moisture[i] / n, my += ridgeShare[i] / n;
  double sxy = 0, sxx = 0, syy = 0;
  for (std::size_t i = 0; i < moisture.size(); ++i) {
    sxy += (moisture[i] - mx) * (ridgeShare[i] - my);
    sxx += (moisture[i] - mx) * (moisture[i] - mx);
    syy += (ridgeShare[i] - my) * (ridgeShare[i] - my);
  }
  EXPECT_GT(sxy / std::sqrt(sxx * syy), 0.6);
}

}  // namespace
