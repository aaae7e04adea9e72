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

// A point moved by a drawn offset. The vertical offset is drawn first, then
// the horizontal one, in sequence: drawn as two arguments of one call, their
// order was the compiler's to choose, and a seed gave other fingers from
// another compiler.
Point2 drawOffset(Rng& rng, Point2 from, double xSign, double xLo, double xHi, double yLo, double yHi) {
    const double dy = rng.uniform(yLo, yHi);
    const double dx = xSign * rng.uniform(xLo, xHi);
    return {from.x + dx, from.y + dy};
}

}  // namespace

// Placements follow the usual anatomy: the core a little above the middle of
// the pad, deltas below it and to the side the loop does not open to.
OrientationModel drawOrientationModel(Rng& rng, Point2 c) {
    const FingerClass cls = drawClass(rng);
    std::vector<Point2> cores, deltas;
    double archBend = 0.0;
    switch (cls) {
        case FingerClass::Arch: archBend = rng.uniform(0.9, 1.6); break;
        case FingerClass::TentedArch: {
            const Point2 core = drawOffset(rng, c, 1, -20, 20, -50, -10);
            cores.push_back(core);
            deltas.push_back(drawOffset(rng, core, 1, -12, 12, 55, 85));
            break;
        }
        case FingerClass::LeftLoop:
        case FingerClass::RightLoop: {
            // A left loop opens to the left, so its delta lies on the right.
            const double side = cls == FingerClass::LeftLoop ? 1.0 : -1.0;
            const Point2 core = drawOffset(rng, c, side, -30, 10, -60, -10);
            cores.push_back(core);
            deltas.push_back(drawOffset(rng, core, side, 60, 110, 80, 130));
            break;
        }
        case FingerClass::Whorl: {
            const Point2 upper = drawOffset(rng, c, 1, -20, 20, -60, -25);
            cores.push_back(upper);
            cores.push_back(drawOffset(rng, upper, 1, -15, 15, 18, 40));
            deltas.push_back(drawOffset(rng, c, -1, 85, 125, 70, 120));
            deltas.push_back(drawOffset(rng, c, 1, 85, 125, 70, 120));
            break;
        }
    }
    return OrientationModel(cls, std::move(cores), std::move(deltas), c, archBend);
}

}  // namespace emu::fingergen
