#include <algorithm>

#include "image/stages.h"

void vask_ridge_smooth(const float* in, float* out, const float* cosT, const float* sinT, int32_t W, int32_t H) {
    const int32_t stride = W + 2;
    std::copy(in, in + H * stride, out);
    // Two pixels of margin at the top and left, four at the bottom and right:
    // every sample and its bilinear neighbour stay inside the grid.
    for (int32_t y = 2; y <= H - 4; ++y)
        for (int32_t x = 2; x <= W - 4; ++x) {
            const int32_t i = y * stride + x;
            const float dx = sinT[i], dy = -cosT[i];
            const float fx = static_cast<float>(x), fy = static_cast<float>(y);
            // The middle sample lies on the pixel itself, where interpolation
            // returns the pixel's value exactly.
            float sum = vask_bilinear(in, stride, fx - 2 * dx, fy - 2 * dy);
            sum += vask_bilinear(in, stride, fx - dx, fy - dy);
            sum += in[i];
            sum += vask_bilinear(in, stride, fx + dx, fy + dy);
            sum += vask_bilinear(in, stride, fx + 2 * dx, fy + 2 * dy);
            out[i] = 0.2f * sum;
        }
}
