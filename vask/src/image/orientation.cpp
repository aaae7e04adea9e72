#include <algorithm>
#include <cmath>

#include "constants.h"
#include "image/stages.h"

int32_t vask_orientation(const float* plane, float* gx, float* gy, const VaskOrientationPlanes& o, int32_t W,
                         int32_t H) {
    const int32_t stride = W + 2;
    if (vask_gradient(plane, gx, gy, W, H) != 0) return -1;
    float* A = o.magnitude;
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            const int32_t i = y * stride + x;
            const float a = gx[i], b = gy[i];
            A[i] = a * a + b * b;
            o.C[i] = a * a - b * b;
            o.S[i] = 2.0f * a * b;
        }
    vask_box7(A, A, W, H, stride);
    vask_box7(o.C, o.C, W, H, stride);
    vask_box7(o.S, o.S, W, H, stride);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            const int32_t i = y * stride + x;
            const float mag = std::max(std::sqrt(2.0f * A[i]), vaskc::kMagnitudeMin);
            const float len2 = o.C[i] * o.C[i] + o.S[i] * o.S[i];
            if (len2 > 0.0f) {
                const float len = std::sqrt(len2);
                const float c = o.C[i] / len, s = o.S[i] / len;
                o.C[i] = c;
                o.S[i] = s;
                // Rounding can put c a hair below -1; that is the direction pi/2.
                const float u = std::sqrt(std::max(c + 1.0f, 0.0f));
                if (u != 0.0f) {
                    o.cosT[i] = u * vaskc::kHalfSqrt2;
                    o.sinT[i] = s * vaskc::kHalfSqrt2 / u;
                } else {
                    o.cosT[i] = 0.0f;
                    o.sinT[i] = 1.0f;
                }
                o.magnitude[i] = mag;
                o.deriv[i] = (gx[i] * o.cosT[i] + gy[i] * o.sinT[i]) / mag;
            } else {
                o.cosT[i] = 0.0f;
                o.sinT[i] = 1.0f;
                o.C[i] = 0.0f;
                o.S[i] = 1.0f;
                o.magnitude[i] = vaskc::kDegenerateMagnitude;
                o.deriv[i] = 0.0f;
            }
        }
    return 0;
}
