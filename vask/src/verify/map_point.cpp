#include <algorithm>
#include <cmath>

#include "verify/match.h"

bool vask_map_point(int32_t x, int32_t y, int32_t W, int32_t H, int32_t px, int32_t py, int32_t xoff, int32_t yoff,
                    float angleDeg, float sx, float sy, int32_t* outX, int32_t* outY) {
    const float a = angleDeg * vaskc::kDegToRad, ca = std::cos(a), sa = std::sin(a);
    const float u = static_cast<float>(x - px), v = static_cast<float>(y - py);
    const float fx = static_cast<float>(px) + (ca * u + sa * v) / sx + static_cast<float>(xoff);
    const float fy = static_cast<float>(py) + (ca * v - sa * u) / sy + static_cast<float>(yoff);
    const int32_t rx = static_cast<int32_t>(fx + 0.5f), ry = static_cast<int32_t>(fy + 0.5f);
    *outX = std::clamp(rx, 0, W - 1);
    *outY = std::clamp(ry, 0, H - 1);
    return *outX != rx || *outY != ry;
}
