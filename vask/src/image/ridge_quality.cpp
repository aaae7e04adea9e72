#include "constants.h"
#include "image/stages.h"

float vask_ridge_quality(const float* conditioned, float* smooth, const float* mask, float* ratio, float residualFactor,
                         int32_t area0, int32_t W, int32_t H) {
    const int32_t stride = W + 2;
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            const int32_t i = y * stride + x;
            const float d = conditioned[i] - smooth[i];
            ratio[i] = residualFactor * d * d;
        }
    vask_box7(ratio, ratio, W, H, stride);
    vask_box7(ratio, ratio, W, H, stride);
    int32_t count = 0;
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            const int32_t i = y * stride + x;
            if (mask[i] >= 0.5f) {
                const float r = ratio[i];
                ratio[i] = r > vaskc::kResidualMin ? 1.0f / r : vaskc::kRatioMax;
                count += ratio[i] > vaskc::kRatioGood;
            } else {
                ratio[i] = 1.0f;
                smooth[i] = 0.0f;
            }
        }
    return area0 > 0 ? static_cast<float>(count) * 100.0f / static_cast<float>(area0) : 0.0f;
}
