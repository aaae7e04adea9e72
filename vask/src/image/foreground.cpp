#include <algorithm>

#include "constants.h"
#include "context.h"
#include "image/stages.h"

int32_t vask_foreground_mask(float* mask, const float* rms, const VaskGeometry& g) {
    const int32_t W = g.W, H = g.H, stride = g.stride();
    const float mean = vask_plane_stats(rms, W, H).mean;
    const float t = std::min(std::max(g.fgFactor * mean, g.fgFloor), g.fgCap);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            const bool border = x < 2 || y < 2 || x >= W - 2 || y >= H - 2;
            if (border || rms[y * stride + x] <= t) mask[y * stride + x] = 0.0f;
        }
    vask_box7(mask, mask, W, H, stride);
    int32_t count = 0;
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            float& m = mask[y * stride + x];
            m = m > vaskc::kMaskSmoothThreshold ? 1.0f : 0.0f;
            count += m > 0.5f;
        }
    return count;
}
