#include <algorithm>
#include <cmath>

#include "constants.h"
#include "image/stages.h"

void vask_contrast_normalise(float* plane, float* rms, float* scratch, int32_t W, int32_t H) {
    const int32_t stride = W + 2;
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) scratch[y * stride + x] = plane[y * stride + x] * plane[y * stride + x];
    vask_box7(scratch, scratch, W, H, stride);
    float maxE = 0;
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) maxE = std::max(maxE, scratch[y * stride + x]);
    const float floor = std::max(vaskc::kContrastFloorFactor * std::sqrt(maxE), vaskc::kContrastFloorMin);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            const int32_t i = y * stride + x;
            const float d = std::max(std::sqrt(scratch[i]), floor);
            rms[i] = d;
            plane[i] /= d;
        }
}
