// Ground-truth geometry of an impression: the mapping between image and
// master that the renderer used, and what it implies for orientation.

#include <cmath>
#include <numbers>

#include "emu/fingergen.h"

namespace emu {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kInverseSteps = 100;

double masterScale(const SensorGeometry& g) { return static_cast<double>(MasterFingerprint::kDpi) / g.dpi; }
Point2 windowCentre(const SensorGeometry& g) { return {(g.width - 1) / 2.0, (g.height - 1) / 2.0}; }

}  // namespace

Point2 SkinDistortion::displacement(Point2 m) const {
    const double dx = m.x - centre.x, dy = m.y - centre.y;
    const double r = std::sqrt(dx * dx + dy * dy) / radius;
    // Zero where the pad presses hardest, growing with the distance and
    // levelling off, as skin held at the middle stretches towards the rim.
    const double strength = amplitude * r / (1.0 + 0.5 * r);
    double ux = 0.0, uy = 0.0;
    for (int i = 0; i < kWaves; ++i) {
        const double s = std::sin(freqX[i] * dx + freqY[i] * dy + phase[i]);
        ux += dirX[i] * s;
        uy += dirY[i] * s;
    }
    return {strength * ux / kWaves, strength * uy / kWaves};
}

Point2 ImpressionTruth::toMaster(Point2 image) const {
    const double a = pose.rotationDeg * kPi / 180.0;
    const double c = std::cos(a), s = std::sin(a), k = masterScale(geometry);
    const Point2 w = windowCentre(geometry);
    const double x = image.x - w.x, y = image.y - w.y;
    const Point2 rigid{pose.masterCentre.x + k * (c * x + s * y), pose.masterCentre.y + k * (-s * x + c * y)};
    const Point2 d = distortion.displacement(rigid);
    return {rigid.x + d.x, rigid.y + d.y};
}

Point2 ImpressionTruth::toImage(Point2 m) const {
    // The distortion is smooth and stretches the skin well below one pixel per
    // pixel, so a fixed-point iteration inverts it, to rounding.
    Point2 rigid = m;
    for (int i = 0; i < kInverseSteps; ++i) {
        const Point2 d = distortion.displacement(rigid);
        const Point2 next{m.x - d.x, m.y - d.y};
        const bool settled = std::abs(next.x - rigid.x) + std::abs(next.y - rigid.y) < 1e-9;
        rigid = next;
        if (settled) break;
    }
    const double a = pose.rotationDeg * kPi / 180.0;
    const double c = std::cos(a), s = std::sin(a), k = masterScale(geometry);
    const Point2 w = windowCentre(geometry);
    const double x = rigid.x - pose.masterCentre.x, y = rigid.y - pose.masterCentre.y;
    return {w.x + (c * x - s * y) / k, w.y + (s * x + c * y) / k};
}

double ImpressionTruth::orientationAt(Point2 image) const {
    double a = master->orientation().angleAt(toMaster(image)) + pose.rotationDeg * kPi / 180.0;
    a = std::fmod(a, kPi);
    return a < 0.0 ? a + kPi : a;
}

bool ImpressionTruth::inContact(int x, int y) const {
    if (x < 0 || y < 0 || x >= geometry.width || y >= geometry.height) return false;
    return contactMask[static_cast<std::size_t>(y) * geometry.width + x] != 0;
}

double ImpressionTruth::contactFraction() const {
    if (contactMask.empty()) return 0.0;
    std::size_t n = 0;
    for (std::uint8_t v : contactMask) n += v != 0;
    return static_cast<double>(n) / static_cast<double>(contactMask.size());
}

}  // namespace emu
