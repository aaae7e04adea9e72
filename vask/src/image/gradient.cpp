#include <algorithm>
#include <cmath>

#include "fft/fft.h"
#include "image/stages.h"

int32_t vask_gradient(const float* plane, float* gx, float* gy, int32_t W, int32_t H) {
    const int32_t stride = W + 2;
    std::copy(plane, plane + H * stride, gx);
    if (vask_fft2d(gx, W, H, 1, 0) != 0) return -1;
    std::copy(gx, gx + H * stride, gy);
    const int32_t bins = W / 2 + 1;
    const float twoPi = 2.0f * static_cast<float>(M_PI);
    for (int32_t row = 0; row < H; ++row) {
        const int32_t ky = row > H / 2 ? row - H : row;
        const float wy = twoPi * static_cast<float>(ky) / static_cast<float>(H);
        float* cx = gx + row * 2 * bins;
        float* cy = gy + row * 2 * bins;
        for (int32_t kx = 0; kx < bins; ++kx) {
            const float wx = twoPi * static_cast<float>(kx) / static_cast<float>(W);
            // (re + i im) * (-i w) = w im - i w re
            const float rx = cx[2 * kx], ix = cx[2 * kx + 1];
            cx[2 * kx] = wx * ix;
            cx[2 * kx + 1] = -wx * rx;
            const float ry = cy[2 * kx], iy = cy[2 * kx + 1];
            cy[2 * kx] = wy * iy;
            cy[2 * kx + 1] = -wy * ry;
        }
    }
    if (vask_fft2d(gx, W, H, 0, 1) != 0) return -1;
    return vask_fft2d(gy, W, H, 0, 1);
}
