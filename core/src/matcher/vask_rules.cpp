#include <algorithm>

#include "core/vask_matcher.h"

namespace {

// Truncated toward zero and held to 0 to 100; a figure that is no number
// counts as 0.
uint16_t percent(float value) {
    if (!(value > 0.0f)) return 0;
    return static_cast<uint16_t>(std::min(value, 100.0f));
}

}  // namespace

int32_t QVVaskSensorType(uint16_t columns, uint16_t rows) {
    if (columns == 128 && rows == 128) return 101;
    if (columns == 96 && rows == 96) return 24;
    return 0;
}

QVImageQuality QVVaskImageQuality(float quality, float strength) {
    const float scaled = quality < 80.0f ? quality : 80.0f + (quality - 80.0f) / 3.0f;
    return QVImageQuality{percent(strength * 100.0f), percent(scaled)};
}
