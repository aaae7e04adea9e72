#include <algorithm>
#include <cmath>

#include "constants.h"
#include "image/stages.h"

void vask_energy_normalise(float* plane, float* scratch, int32_t W, int32_t H) {
    const int32_t stride = W + 2;
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) scratch[y * stride + x] = plane[y * stride + x] * plane[y * stride + x];
    vask_box7(scratch, scratch, W, H, stride);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            const int32_t i = y * stride + x;
            plane[i] /= std::sqrt(std::max(scratch[i], vaskc::kEnergyFloor));
        }
}
