#include <algorithm>
#include <cmath>

#include "image/stages.h"

VaskPlaneStats vask_plane_stats(const float* plane, int32_t W, int32_t H) {
    const int32_t stride = W + 2;
    VaskPlaneStats st{plane[0], plane[0], 0, 0};
    double sum = 0, sum2 = 0;
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            const float v = plane[y * stride + x];
            st.min = std::min(st.min, v);
            st.max = std::max(st.max, v);
            sum += v;
            sum2 += static_cast<double>(v) * v;
        }
    const double n = static_cast<double>(W) * H;
    st.mean = static_cast<float>(sum / n);
    st.stddev = n > 1 ? static_cast<float>(std::sqrt(std::max(0.0, (sum2 - sum * sum / n) / (n - 1)))) : 0.0f;
    return st;
}
