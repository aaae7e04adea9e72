#include "touch.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "tuning.h"

namespace emu::fingergen {

namespace {

constexpr double kPi = std::numbers::pi;

Point2 pointInDisc(Rng& rng, double radius) {
    const double r = radius * std::sqrt(rng.uniform());
    const double a = rng.uniform(0.0, 2.0 * kPi);
    return {r * std::cos(a), r * std::sin(a)};
}

// Skin is held by friction where the pad presses hardest and stretches more
// towards the rim: a smooth field that vanishes at the contact centre.
SkinDistortion drawDistortion(Rng& rng, Point2 centre) {
    SkinDistortion d;
    d.centre = centre;
    d.amplitude = rng.uniform(0.2, 1.0) * tuning::kDistortionMax;
    d.radius = tuning::kDistortionRadius;
    for (int i = 0; i < SkinDistortion::kWaves; ++i) {
        const double dir = rng.uniform(0.0, 2.0 * kPi);
        const double k = 2.0 * kPi / rng.uniform(200.0, 500.0);
        d.freqX[i] = k * std::cos(dir);
        d.freqY[i] = k * std::sin(dir);
        d.phase[i] = rng.uniform(0.0, 2.0 * kPi);
        const double push = rng.uniform(0.0, 2.0 * kPi);
        d.dirX[i] = std::cos(push);
        d.dirY[i] = std::sin(push);
    }
    return d;
}

}  // namespace

ContactArea::ContactArea(Rng& rng, Point2 centre, Point2 semiAxes)
    : centre_(centre), semiAxes_(semiAxes), outline_(rng, 0.6, 2.5) {}

double ContactArea::reach(Point2 m) const {
    const double u = (m.x - centre_.x) / semiAxes_.x, v = (m.y - centre_.y) / semiAxes_.y;
    const double r = std::sqrt(u * u + v * v);
    if (r == 0.0) return 0.0;
    // The outline field is read on the unit circle, so the wobble depends on direction only.
    const double wobble = 1.0 + tuning::kContactRoughness * outline_(u / r, v / r);
    return r / wobble;
}

Touch drawTouch(Rng& rng, const MasterFingerprint& master, SensorGeometry geometry, Placement placement) {
    const double pressure = rng.uniform(tuning::kPressureMin, tuning::kPressureMax);
    const double moisture = std::clamp(0.45 * rng.normal(), -1.0, 1.0);

    const Point2 jitter = pointInDisc(rng, 8.0);
    const Point2 contactCentre{master.centre().x + jitter.x, master.centre().y + jitter.y};
    const double spread = 0.8 + 0.2 * pressure;
    ContactArea contact(rng, contactCentre, {tuning::kContactSemiAxisX * spread, tuning::kContactSemiAxisY * spread});

    // Usually the finger is roughly centred, on the pad or, aimed, on the
    // core; sometimes it lands off to one side and covers only part of the
    // window. The pressure, the moisture and the contact area are drawn
    // before, so a touch of either placement has the same ones.
    const bool aimed = placement == Placement::Aimed;
    const double scale = static_cast<double>(MasterFingerprint::kDpi) / geometry.dpi;
    const double window = scale * std::max(geometry.width, geometry.height);
    const std::vector<Point2>& cores = master.orientation().cores();
    Point2 aim = aimed && !cores.empty() ? cores.front() : contactCentre;
    Point2 offset = pointInDisc(rng, tuning::kPlacementJitter);
    if (rng.chance(aimed ? tuning::kAimedPartialPlacementShare : tuning::kPartialPlacementShare)) {
        const double a = rng.uniform(0.0, 2.0 * kPi);
        const double r = window * rng.uniform(tuning::kPartialOffsetMin, tuning::kPartialOffsetMax) +
                         contact.meanRadius() - 0.5 * window;
        offset = {r * std::cos(a), r * std::sin(a)};
        aim = contactCentre;
    }
    Pose pose;
    const double turn = aimed ? tuning::kAimedMaxRotationDeg : tuning::kMaxRotationDeg;
    pose.rotationDeg = rng.uniform(-turn, turn);
    pose.masterCentre = {aim.x + offset.x, aim.y + offset.y};

    SkinDistortion distortion = drawDistortion(rng, contactCentre);
    const std::uint64_t textureKey = rng.next();
    return Touch{pose, pressure, moisture, contact, distortion, textureKey};
}

}  // namespace emu::fingergen
