#include <algorithm>
#include <cmath>

#include "image/stages.h"

void vask_equalise(float* plane, int32_t W, int32_t H) {
    const int32_t stride = W + 2;
    const VaskPlaneStats st = vask_plane_stats(plane, W, H);
    if (!(st.max > st.min)) return;
    const float span = st.max - st.min;
    auto level = [&](float v) {
        // Nearest level, ties to even (the default rounding mode).
        const float l = std::nearbyint((v - st.min) * 256.0f / span);
        return static_cast<int32_t>(std::clamp(l, 0.0f, 255.0f));
    };
    float hist[256] = {};
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) hist[level(plane[y * stride + x])] += 1.0f;
    hist[0] = 0;
    for (int32_t i = 0; i < 255; ++i) hist[i + 1] += hist[i];
    // The maximum always lands on level 255, so the last bin is at least 1.
    const float scale = 255.0f / hist[255];
    for (float& h : hist) h *= scale;
    double sum = 0;
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            float& v = plane[y * stride + x];
            v = hist[level(v)];
            sum += v;
        }
    const float mean = static_cast<float>(sum / (W * H));
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) plane[y * stride + x] -= mean;
}
