#pragma once
// How much the skin darkens the sensor at a master point: ridge width from
// pressure and moisture, breaks in dry ridges, merged valleys on wet skin.

#include <algorithm>

#include "emu/fingergen.h"
#include "smooth_field.h"

namespace emu::fingergen {

class SkinPrint {
public:
    SkinPrint(double pressure, double moisture, std::uint64_t key);
    // 0 (valley) to 1 (ridge in full contact) for a ridge signal of the master.
    double ridgeInk(float ridge) const {
        const double t = std::clamp((ridge + bias_ + kHalfEdge) / (2.0 * kHalfEdge), 0.0, 1.0);
        return t * t * (3.0 - 2.0 * t);
    }
    // Dry breaks and wet blotches at a master point, applied to the ink there.
    double texture(double ink, Point2 m) const;

private:
    static constexpr double kHalfEdge = 0.45;  // ridge signal over which ink goes from 0 to 1
    double bias_;
    double dryness_;
    double wetness_;
    LatticeNoise breaks_;
    LatticeNoise blotches_;
};

}  // namespace emu::fingergen
