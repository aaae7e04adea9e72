#include <algorithm>
#include <cmath>

#include "features/features.h"
#include "image/stages.h"

void vask_rotate_window(const float* image, float* out, int32_t cx, int32_t cy, float degrees, float scale, int32_t W,
                        int32_t H) {
    const int32_t stride = W + 2;
    std::fill(out, out + H * stride, 0.0f);
    const float a = degrees * vaskc::kDegToRad;
    const float ca = std::cos(a), sa = std::sin(a);
    const int32_t reach = vaskc::kRotateReach;
    for (int32_t j = std::max(0, cy - reach); j <= std::min(H - 1, cy + reach); ++j)
        for (int32_t i = std::max(0, cx - reach); i <= std::min(W - 1, cx + reach); ++i) {
            const float di = static_cast<float>(i - cx), dj = static_cast<float>(j - cy);
            const float sx = static_cast<float>(cx) + (ca * di - sa * dj) / scale;
            const float sy = static_cast<float>(cy) + (sa * di + ca * dj) / scale;
            if (sx >= 0.0f && sx < static_cast<float>(W - 1) && sy >= 0.0f && sy < static_cast<float>(H - 1))
                out[j * stride + i] = vask_bilinear(image, stride, sx, sy);
        }
}
