#include "constants.h"
#include "fft/fft.h"
#include "image/stages.h"

int32_t vask_bandpass(float* plane, int32_t W, int32_t H) {
    if (vask_fft2d(plane, W, H, 1, 0) != 0) return -1;
    const float outer2 = vaskc::kBandOuter * vaskc::kBandOuter;
    const float inner2 = vaskc::kBandInner * vaskc::kBandInner;
    const int32_t bins = W / 2 + 1;
    for (int32_t row = 0; row < H; ++row) {
        const int32_t ky = row > H / 2 ? row - H : row;
        const float fy = static_cast<float>(ky) / static_cast<float>(H);
        float* c = plane + row * 2 * bins;
        for (int32_t kx = 0; kx < bins; ++kx) {
            const float fx = static_cast<float>(kx) / static_cast<float>(W);
            const float r2 = fx * fx + fy * fy;
            const bool inOuter = r2 <= outer2, inInner = r2 <= inner2;
            if (inOuter == inInner) c[2 * kx] = c[2 * kx + 1] = 0.0f;
        }
    }
    return vask_fft2d(plane, W, H, 0, 1);
}
