#include "skin_print.h"

#include <algorithm>

#include "random.h"
#include "tuning.h"

namespace emu::fingergen {

namespace {

double smoothstep(double lo, double hi, double x) {
    const double t = std::clamp((x - lo) / (hi - lo), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

}  // namespace

SkinPrint::SkinPrint(double pressure, double moisture, std::uint64_t key)
    :  // Wet or firmly pressed skin flattens the ridges into wider contact lines.
      bias_(tuning::kRidgeWidthBias * moisture + 0.2 * (pressure - 1.0)),
      dryness_(std::max(0.0, -moisture)),
      wetness_(std::max(0.0, moisture)),
      breaks_(hashKey({key, 1}), tuning::kDryBreakCell),
      blotches_(hashKey({key, 2}), tuning::kWetBlotchCell) {}

double SkinPrint::texture(double ink, Point2 m) const {
    if (dryness_ > 0.0) {
        // Dry skin touches only in patches, so ridges break up into dots and dashes.
        const double level = 0.6 * dryness_;
        ink *= smoothstep(level - 0.1, level + 0.1, breaks_(m.x, m.y));
    }
    if (wetness_ > 0.0) {
        // Sweat fills valleys in blotches.
        const double level = 1.0 - 0.45 * wetness_;
        ink = std::max(ink, 0.8 * smoothstep(level - 0.1, level + 0.1, blotches_(m.x, m.y)));
    }
    return ink;
}

}  // namespace emu::fingergen
