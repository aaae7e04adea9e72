#pragma once
// First stage of an impression: how the finger lands on the sensor this
// time. Pose, pressure, moisture, the outline of the pressed area and the
// skin distortion are all drawn here, before anything is rendered.

#include "emu/fingergen.h"
#include "random.h"
#include "smooth_field.h"

namespace emu::fingergen {

// The pressed part of the finger, in master pixels: an ellipse whose radius
// wanders by a few per cent around the outline.
class ContactArea {
public:
    ContactArea(Rng& rng, Point2 centre, Point2 semiAxes);
    // Normalised distance from the centre: < 1 inside the contact.
    double reach(Point2 m) const;
    Point2 centre() const { return centre_; }
    double meanRadius() const { return 0.5 * (semiAxes_.x + semiAxes_.y); }

private:
    Point2 centre_;
    Point2 semiAxes_;
    SmoothField outline_;
};

struct Touch {
    Pose pose;
    double pressure = 1.0;
    double moisture = 0.0;
    ContactArea contact;
    SkinDistortion distortion;
    std::uint64_t textureKey = 0;  // dry breaks, wet blotches, sensor noise
};

Touch drawTouch(Rng& rng, const MasterFingerprint& master, SensorGeometry geometry, Placement placement);

}  // namespace emu::fingergen
