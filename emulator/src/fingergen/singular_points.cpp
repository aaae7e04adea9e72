#include "singular_points.h"

#include "tuning.h"

namespace emu::fingergen {

namespace {

FingerClass drawClass(Rng& rng) {
  double u = rng.uniform();
  for (int i = 0; i < 4; ++i) {
    if (u < tuning::kClassShare[i]) return static_cast<FingerClass>(i);
    u -= tuning::kClassShare[i];
  }
  return FingerClass::Whorl;
}

Point2 offset(Point2 p, double dx, double dy) { return {p.x + dx, p.y + dy}; }

}  // namespace

// Placements follow the usual anatomy: the core a little above the middle of
// the pad, deltas below it and to the side the loop does not open to.
OrientationModel drawOrientationModel(Rng& rng, Point2 c) {
  const FingerClass cls = drawClass(rng);
  std::vector<Point2> cores, deltas;
  double archBend = 0.0;
  switch (cls) {
    case FingerClass::Arch:
      archBend = rng.uniform(0.9, 1.6);
      break;
    case FingerClass::TentedArch: {
      const Point2 core = offset(c, rng.uniform(-20, 20), rng.uniform(-50, -10));
      cores.push_back(core);
      deltas.push_back(offset(core, rng.uniform(-12, 12), rng.uniform(55, 85)));
      break;
    }
    case FingerClass::LeftLoop:
    case FingerClass::RightLoop: {
      // A left loop opens to the left, so its delta lies on the right.
      const double side = cls == FingerClass::LeftLoop ? 1.0 : -1.0;
      const Point2 core = offset(c, side * rng.uniform(-30, 10), rng.uniform(-60, -10));
      cores.push_back(core);
      deltas.push_back(offset(core, side * rng.uniform(60, 110), rng.uniform(80, 130)));
      break;
    }
    case FingerClass::Whorl: {
      const Point2 upper = offset(c, rng.uniform(-20, 20), rng.uniform(-60, -25));
      cores.push_back(upper);
      cores.push_back(offset(upper, rng.uniform(-15, 15), rng.uniform(18, 40)));
      deltas.push_back(offset(c, -rng.uniform(85, 125), rng.uniform(70, 120)));
      deltas.push_back(offset(c, rng.uniform(85, 125), rng.uniform(70, 120)));
      break;
    }
  }
  return OrientationModel(cls, std::move(cores), std::move(deltas), c, archBend);
}

}  // namespace emu::fingergen
