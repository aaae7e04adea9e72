#include <algorithm>

#include "features/features.h"

void vask_block_values(VaskFeatures& f, const VaskGeometry& g) {
    const int32_t stride = g.stride();
    std::fill(std::begin(f.blockValues), std::end(f.blockValues), 0.0f);
    for (int32_t row = 0; row < g.gridN; ++row)
        for (int32_t col = 0; col < g.gridN; ++col) {
            const int32_t x = g.gridOrigin + col * g.gridStep, y = g.gridOrigin + row * g.gridStep;
            float sum = 0;
            for (int32_t dy = -8; dy <= 8; dy += 8)
                for (int32_t dx = -8; dx <= 8; dx += 8) sum += f.ratio[(y + dy) * stride + x + dx];
            float maskSum = 0;
            const int32_t half = vaskc::kBlockMaskWindow / 2;
            for (int32_t yy = std::max(0, y - half); yy < std::min(g.H, y + half); ++yy)
                for (int32_t xx = std::max(0, x - half); xx < std::min(g.W, x + half); ++xx)
                    maskSum += f.mask[yy * stride + xx];
            const float maskMean = maskSum / static_cast<float>(vaskc::kBlockMaskWindow * vaskc::kBlockMaskWindow);
            f.blockValues[row * g.gridN + col] = maskMean < vaskc::kBlockMaskMin ? 0.0f : sum / 9.0f;
        }
}
