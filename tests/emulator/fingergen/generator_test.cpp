// Determinism, geometry and the consistency of the ground truth.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "emu/fingergen.h"

namespace {

using emu::FingerGenerator;
using emu::Point2;
using emu::Placement;
using emu::SensorGeometry;

const SensorGeometry kChipGeometries[] = {{96, 96, 250}, {128, 128, 250}, {128, 128, 500}, {64, 64, 250}};

TEST(FingergenGenerator, SameArgumentsGiveSameImpressionWhateverTheHistory) {
  // A second generator that has drawn other fingers first, and in another
  // order, must still give identical bytes and truth.
  FingerGenerator fresh(77);
  FingerGenerator used(77);
  for (std::uint32_t f : {3u, 1u}) used.impression(f, 3, {128, 128, 500});
  for (const SensorGeometry g : kChipGeometries) {
    const auto a = fresh.impression(2, 4, g);
    const auto b = used.impression(2, 4, g);
    const auto c = FingerGenerator::makeImpression(77, FingerGenerator::makeMaster(77, 2), 4, g);
    EXPECT_EQ(a.pixels, b.pixels);
    EXPECT_EQ(a.pixels, c.pixels);
    EXPECT_EQ(a.truth.contactMask, b.truth.contactMask);
    EXPECT_EQ(a.truth.pose.rotationDeg, b.truth.pose.rotationDeg);
    EXPECT_EQ(a.truth.pose.masterCentre.x, b.truth.pose.masterCentre.x);
    ASSERT_EQ(a.pixels.size(), std::size_t{g.width} * g.height);
    EXPECT_EQ(a.truth.contactMask.size(), a.pixels.size());
  }
}

TEST(FingergenGenerator, SeedFingerAndIndexEachChangeTheImage) {
  const SensorGeometry g{128, 128, 250};
  const auto base = FingerGenerator(1).impression(0, 0, g).pixels;
  EXPECT_NE(base, FingerGenerator(2).impression(0, 0, g).pixels);
  EXPECT_NE(base, FingerGenerator(1).impression(1, 0, g).pixels);
  EXPECT_NE(base, FingerGenerator(1).impression(0, 1, g).pixels);
  EXPECT_NE(FingerGenerator(1).master(0)->ridges(), FingerGenerator(1).master(1)->ridges());
}

TEST(FingergenGenerator, RejectsGeometriesNoChipHas) {
  FingerGenerator gen(1);
  EXPECT_THROW(gen.impression(0, 0, {128, 128, 300}), std::invalid_argument);
  EXPECT_THROW(gen.impression(0, 0, {0, 128, 250}), std::invalid_argument);
  EXPECT_THROW(gen.impression(0, 0, {128, 2000, 500}), std::invalid_argument);
}

TEST(FingergenTruth, ImageAndMasterMappingsInvertEachOther) {
  FingerGenerator gen(9);
  for (const SensorGeometry g : kChipGeometries)
    for (std::uint32_t k = 0; k < 4; ++k) {
      const auto imp = gen.impression(3, k, g);
      for (const Point2 p : {Point2{0, 0}, Point2{g.width - 1.0, 0}, Point2{g.width / 2.0, g.height / 3.0},
                             Point2{g.width - 1.0, g.height - 1.0}}) {
        const Point2 back = imp.truth.toImage(imp.truth.toMaster(p));
        EXPECT_NEAR(back.x, p.x, 1e-6);
        EXPECT_NEAR(back.y, p.y, 1e-6);
      }
      // One sensor pixel spans 500/dpi master pixels, give or take the stretch of the skin.
      const Point2 a = imp.truth.toMaster({10, 10}), b = imp.truth.toMaster({11, 10});
      EXPECT_NEAR(std::hypot(b.x - a.x, b.y - a.y), 500.0 / g.dpi, 0.25 * 500.0 / g.dpi);
    }
}

// Largest distance, in master pixels, between where a later touch shows the
// skin points of an earlier one and where a rigid placement of the earlier
// window would put them: the stretch of the skin between two touches, with
// pose removed (a least-squares rotation and shift over the shared contact).
double NonRigidMovement(const emu::ImpressionTruth& a, const emu::ImpressionTruth& b) {
  const SensorGeometry g = a.geometry;
  std::vector<Point2> from, to;
  for (double y = 2; y < g.height; y += 8)
    for (double x = 2; x < g.width; x += 8) {
      if (!a.inContact(static_cast<int>(x), static_cast<int>(y))) continue;
      const Point2 q = b.toImage(a.toMaster({x, y}));
      if (!b.inContact(static_cast<int>(std::lround(q.x)), static_cast<int>(std::lround(q.y)))) continue;
      from.push_back({x, y});
      to.push_back(q);
    }
  if (from.size() < 40) return -1.0;
  Point2 cf, ct;
  for (std::size_t i = 0; i < from.size(); ++i) {
    cf = {cf.x + from[i].x / from.size(), cf.y + from[i].y / from.size()};
    ct = {ct.x + to[i].x / to.size(), ct.y + to[i].y / to.size()};
  }
  double dot = 0.0, cross = 0.0;
  for (std::size_t i = 0; i < from.size(); ++i) {
    const double px = from[i].x - cf.x, py = from[i].y - cf.y, qx = to[i].x - ct.x, qy = to[i].y - ct.y;
    dot += px * qx + py * qy;
    cross += px * qy - py * qx;
  }
  const double turn = std::atan2(cross, dot), c = std::cos(turn), s = std::sin(turn);
  double worst = 0.0;
  for (std::size_t i = 0; i < from.size(); ++i) {
    const double px = from[i].x - cf.x, py = from[i].y - cf.y;
    worst = std::max(worst, std::hypot(ct.x + c * px - s * py - to[i].x, ct.y + s * px + c * py - to[i].y));
  }
  return worst * 500.0 / g.dpi;
}

// Skin stretches as real skin does: the points of one window move by
// several master pixels relative to each other, against a rigid placement
// and from touch to touch.
TEST(FingergenTruth, SkinDistortionMovesAWindowBySeveralPixels) {
  FingerGenerator gen(4);
  std::vector<double> spreads, between;
  for (std::uint32_t f = 0; f < 4; ++f) {
    std::vector<emu::Impression> touches;
    for (std::uint32_t k = 0; k < 6; ++k) touches.push_back(gen.impression(f, k, {96, 96, 250}));
    for (const emu::Impression& imp : touches) {
      emu::ImpressionTruth rigid = imp.truth;
      rigid.distortion.amplitude = 0.0;
      auto moved = [&](Point2 p) {
        const Point2 a = imp.truth.toMaster(p), b = rigid.toMaster(p);
        return Point2{a.x - b.x, a.y - b.y};
      };
      const Point2 middle = moved({47.5, 47.5});
      double spread = 0.0;
      for (double y = 0; y < 96; y += 19)
        for (double x = 0; x < 96; x += 19) {
          const Point2 d = moved({x, y});
          spread = std::max(spread, std::hypot(d.x - middle.x, d.y - middle.y));
        }
      spreads.push_back(spread);
    }
    for (std::size_t i = 0; i < touches.size(); ++i)
      for (std::size_t j = i + 1; j < touches.size(); ++j) {
        const double m = NonRigidMovement(touches[i].truth, touches[j].truth);
        if (m >= 0.0) between.push_back(m);
      }
  }
  std::sort(spreads.begin(), spreads.end());
  std::sort(between.begin(), between.end());
  EXPECT_GE(spreads[spreads.size() / 2], 4.0) << "median";
  EXPECT_LE(spreads.back(), 30.0) << "largest";
  ASSERT_GE(between.size(), 20u);
  EXPECT_GE(between[between.size() / 2], 4.0) << "median between touches";
  EXPECT_LE(between.back(), 30.0) << "largest between touches";
}

TEST(FingergenTruth, SingularPointsAreReportedExactlyWhenInTheWindow) {
  FingerGenerator gen(4);
  int withCore = 0, withoutCore = 0;
  for (std::uint32_t f = 0; f < 6; ++f)
    for (std::uint32_t k = 0; k < 6; ++k) {
      const auto imp = gen.impression(f, k, {96, 96, 250});
      const auto& model = imp.truth.master->orientation();
      ASSERT_EQ(imp.truth.fingerClass, model.fingerClass());
      if (model.cores().empty()) {
        EXPECT_FALSE(imp.truth.core);
        continue;
      }
      const Point2 c = imp.truth.toImage(model.cores().front());
      const bool inside = c.x >= 0 && c.y >= 0 && c.x <= 95 && c.y <= 95;
      ASSERT_EQ(imp.truth.core.has_value(), inside);
      if (inside) {
        ++withCore;
        EXPECT_NEAR(imp.truth.core->x, c.x, 1e-9);
      } else {
        ++withoutCore;
      }
      for (const Point2& d : imp.truth.deltas) EXPECT_TRUE(d.x >= 0 && d.y >= 0 && d.x <= 95 && d.y <= 95);
    }
  // The pose spread puts the core in some windows and not in others.
  EXPECT_GT(withCore, 3);
  EXPECT_GT(withoutCore, 3);
}

// Aimed touches, as the emulated sensor shows them, put the core in the
// window and cover it, the same touches spread do so far less often; both
// draw the same finger, pressure and skin.
TEST(FingergenTruth, AimedTouchesCoverTheWindowAroundTheCore) {
  struct Counts {
    int withCore = 0, covering = 0, cores = 0, nearCentre = 0;
  };
  auto count = [](Placement placement, SensorGeometry geometry) {
    FingerGenerator gen(9);
    Counts c;
    for (std::uint32_t f = 0; f < 10; ++f)
      for (std::uint32_t k = 0; k < 5; ++k) {
        const auto imp = gen.impression(f, k, geometry, placement);
        const auto spread = gen.impression(f, k, geometry, Placement::Spread);
        EXPECT_EQ(imp.truth.pressure, spread.truth.pressure);
        c.covering += imp.truth.contactFraction() > 0.75;
        if (imp.truth.master->orientation().cores().empty()) continue;
        ++c.cores;
        if (!imp.truth.core) continue;
        ++c.withCore;
        c.nearCentre += std::hypot(imp.truth.core->x - geometry.width / 2.0, imp.truth.core->y - geometry.height / 2.0) <
                        geometry.width / 3.0;
      }
    return c;
  };
  for (const SensorGeometry geometry : {SensorGeometry{96, 96, 250}, SensorGeometry{128, 128, 500}}) {
    SCOPED_TRACE(std::to_string(geometry.width) + " at " + std::to_string(geometry.dpi));
    const Counts aimed = count(Placement::Aimed, geometry), spread = count(Placement::Spread, geometry);
    EXPECT_GE(aimed.covering, 47) << "of 50";
    EXPECT_GE(aimed.withCore * 10, aimed.cores * 9) << aimed.withCore << " of " << aimed.cores;
    EXPECT_GE(aimed.nearCentre * 20, aimed.withCore * 17) << aimed.nearCentre << " of " << aimed.withCore;
    EXPECT_LT(spread.covering, aimed.covering);
    EXPECT_LT(spread.withCore, aimed.withCore);
  }
}

TEST(FingergenTruth, ContactMaskSeparatesFingerFromBackground) {
  FingerGenerator gen(12);
  int partial = 0, full = 0;
  for (std::uint32_t k = 0; k < 20; ++k) {
    const auto imp = gen.impression(k % 5, k, {128, 128, 250});
    const double fraction = imp.truth.contactFraction();
    partial += fraction < 0.6;
    full += fraction > 0.75;
    // Background is bright and flat; the contact area carries dark ridges.
    double bgSum = 0, bgSq = 0, inSum = 0, inSq = 0;
    int bgN = 0, inN = 0;
    for (int y = 0; y < 128; ++y)
      for (int x = 0; x < 128; ++x) {
        const double v = imp.pixels[y * 128 + x];
        const bool deepInside = imp.truth.inContact(x - 6, y) && imp.truth.inContact(x + 6, y) &&
                                imp.truth.inContact(x, y - 6) && imp.truth.inContact(x, y + 6);
        const bool farOutside = !imp.truth.inContact(x, y) && !imp.truth.inContact(x - 3, y) &&
                                !imp.truth.inContact(x + 3, y) && !imp.truth.inContact(x, y - 3) &&
                                !imp.truth.inContact(x, y + 3);
        if (deepInside) inSum += v, inSq += v * v, ++inN;
        if (farOutside) bgSum += v, bgSq += v * v, ++bgN;
      }
    if (bgN > 200 && inN > 200) {
      const double bgMean = bgSum / bgN, inMean = inSum / inN;
      const double bgSd = std::sqrt(bgSq / bgN - bgMean * bgMean), inSd = std::sqrt(inSq / inN - inMean * inMean);
      EXPECT_GT(bgMean, inMean + 25) << "impression " << k;
      EXPECT_GT(inSd, 2.5 * bgSd) << "impression " << k;
    }
  }
  EXPECT_GE(partial, 1);
  EXPECT_GE(full, 10);
}

}  // namespace
