#include <algorithm>
#include <cmath>

#include "verify/match.h"

namespace {

// Bilinear read of a 32x32 window; the area outside it reads 0.
float sampleWindow(const float* w, float x, float y) {
    const float fx = std::floor(x), fy = std::floor(y);
    const int32_t ix = static_cast<int32_t>(fx), iy = static_cast<int32_t>(fy);
    const float ax = x - fx, ay = y - fy;
    if (ix >= 0 && iy >= 0 && ix < vaskc::kWindow - 1 && iy < vaskc::kWindow - 1) {
        const float* r0 = w + iy * vaskc::kWindowStride + ix;
        const float* r1 = r0 + vaskc::kWindowStride;
        const float top = r0[0] + ax * (r0[1] - r0[0]);
        const float bottom = r1[0] + ax * (r1[1] - r1[0]);
        return top + ay * (bottom - top);
    }
    auto at = [w](int32_t c, int32_t r) {
        return c >= 0 && r >= 0 && c < vaskc::kWindow && r < vaskc::kWindow ? w[r * vaskc::kWindowStride + c] : 0.0f;
    };
    const float top = at(ix, iy) + ax * (at(ix + 1, iy) - at(ix, iy));
    const float bottom = at(ix, iy + 1) + ax * (at(ix + 1, iy + 1) - at(ix, iy + 1));
    return top + ay * (bottom - top);
}

}  // namespace

void vask_warp_window(const float* window, float* out, float angleDeg, float sx, float sy) {
    std::fill(out, out + vaskc::kWindow * vaskc::kWindowStride, 0.0f);
    const float a = angleDeg * vaskc::kDegToRad, ca = std::cos(a), sa = std::sin(a);
    for (int32_t y = vaskc::kInnerLo; y <= vaskc::kInnerHi; ++y)
        for (int32_t x = vaskc::kInnerLo; x <= vaskc::kInnerHi; ++x) {
            const float u = static_cast<float>(x - 16), v = static_cast<float>(y - 16);
            out[y * vaskc::kWindowStride + x] =
                sampleWindow(window, 16.0f + (ca * u - sa * v) / sx, 16.0f + (sa * u + ca * v) / sy);
        }
}
