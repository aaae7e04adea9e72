// Ridge-flow model: the zero-pole model of Sherlock and Monro for the classes
// with singular points, and a smooth bowed field for the plain arch, which has
// none.

#include <cmath>
#include <numbers>
#include <utility>

#include "emu/fingergen.h"

namespace emu {

namespace {

constexpr double kPi = std::numbers::pi;

double wrapHalfTurn(double a) {
    a = std::fmod(a, kPi);
    return a < 0.0 ? a + kPi : a;
}

// Ridges of a plain arch run across the finger and bow upwards in the middle;
// the bow fades towards the tip and the crease.
constexpr double kArchWidth = 70.0;
constexpr double kArchHeight = 110.0;

}  // namespace

const char* fingerClassName(FingerClass c) {
    switch (c) {
        case FingerClass::Arch: return "arch";
        case FingerClass::TentedArch: return "tented_arch";
        case FingerClass::LeftLoop: return "left_loop";
        case FingerClass::RightLoop: return "right_loop";
        case FingerClass::Whorl: return "whorl";
    }
    return "unknown";
}

OrientationModel::OrientationModel(FingerClass cls, std::vector<Point2> cores, std::vector<Point2> deltas,
                                   Point2 centre, double archBend)
    : class_(cls), cores_(std::move(cores)), deltas_(std::move(deltas)), centre_(centre), archBend_(archBend) {}

double OrientationModel::angleAt(Point2 p) const {
    if (class_ == FingerClass::Arch) {
        const double u = (p.x - centre_.x) / kArchWidth;
        const double v = (p.y - centre_.y) / kArchHeight;
        const double slope = archBend_ * u * std::exp(-0.5 * u * u) * std::exp(-v * v);
        return wrapHalfTurn(std::atan(slope));
    }
    // Each core turns the flow by half a turn around it, each delta by minus
    // half a turn; far from them the flow runs across the finger.
    double a = 0.0;
    for (const Point2& c : cores_) a += std::atan2(p.y - c.y, p.x - c.x);
    for (const Point2& d : deltas_) a -= std::atan2(p.y - d.y, p.x - d.x);
    return wrapHalfTurn(0.5 * a);
}

}  // namespace emu
