#pragma once
// Differences of map angles (half-turn units).
#include <cstdint>

namespace ofm {

// |a - b| folded onto 0..128: directions 256 apart are the same direction.
constexpr int32_t MapAngleDistance(int32_t a, int32_t b) {
    int32_t d = (a - b) % 256;
    if (d < 0) d = -d;
    return d >= 128 ? 256 - d : d;
}

}  // namespace ofm
