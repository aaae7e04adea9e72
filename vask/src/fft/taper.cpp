#include "fft/taper.h"

#include <cmath>

void vask_taper_edges(float* plane, int32_t W, int32_t H, int32_t n, int32_t stride) {
    for (int32_t i = 0; i < n; ++i) {
        const float s = std::sin(static_cast<float>(i) * static_cast<float>(M_PI) / (2.0f * n));
        const float w = s * s;
        for (int32_t y = 0; y < H; ++y) {
            plane[y * stride + i] *= w;
            plane[y * stride + W - 1 - i] *= w;
        }
        for (int32_t x = 0; x < W; ++x) {
            plane[i * stride + x] *= w;
            plane[(H - 1 - i) * stride + x] *= w;
        }
    }
}
