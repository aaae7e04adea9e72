#include <algorithm>
#include <cmath>

#include "features/features.h"
#include "template/template.h"

namespace {

struct Box {
    int32_t x0, x1, y0, y1;  // inclusive bounds, already clipped
};

Box clip(int32_t x0, int32_t x1, int32_t y0, int32_t y1, const VaskGeometry& g) {
    return {std::max(0, x0), std::min(g.W - 1, x1), std::max(0, y0), std::min(g.H - 1, y1)};
}

void aboveWindows(const VaskFeatures& f, const VaskGeometry& g, VaskFigures& out) {
    const int32_t stride = g.stride(), x = f.ref.x, y = f.ref.y;
    for (int32_t w = 0; w < 3; ++w) {
        const int32_t dx = 16 * (w - 1);
        const float len = std::sqrt(static_cast<float>(dx * dx + 64));
        const float ux = static_cast<float>(dx) / len, uy = -8.0f / len;
        const Box b = clip(x + dx - 8, x + dx + 7, y - 16, y - 1, g);
        int32_t n = 0;
        float coh = 0, q = 0;
        for (int32_t yy = b.y0; yy <= b.y1; ++yy)
            for (int32_t xx = b.x0; xx <= b.x1; ++xx) {
                const int32_t i = yy * stride + xx;
                if (f.mask[i] < 0.5f) continue;
                ++n;
                coh += std::abs(ux * f.cosT[i] + uy * f.sinT[i]);
                q += f.ratio[i];
            }
        const bool enough = n >= vaskc::kAboveMinPixels;
        out.coherence[w] = enough ? coh / static_cast<float>(n) : 0.5f;
        out.quality[w] = enough ? q / static_cast<float>(n) : 1.0f;
    }
}

// Cuts the 16x24 patch around (cx, cy) of `image` into `patch`; positions
// outside columns 0..W-2 or rows 0..H-2 stay 0.
void cutPatch(const float* image, int32_t cx, int32_t cy, const VaskGeometry& g, float* patch) {
    const int32_t stride = g.stride();
    for (int32_t r = 0; r < vaskc::kPatchRows; ++r)
        for (int32_t c = 0; c < vaskc::kPatchCols; ++c) {
            const int32_t x = cx - 8 + c, y = cy - 12 + r;
            const bool inside = x >= 0 && x <= g.W - 2 && y >= 0 && y <= g.H - 2;
            patch[r * vaskc::kPatchCols + c] = inside ? image[y * stride + x] : 0.0f;
        }
}

float patchQuality(const VaskFeatures& f, int32_t cx, int32_t cy, const VaskGeometry& g) {
    const int32_t stride = g.stride();
    int32_t n = 0;
    float q = 0;
    for (int32_t r = 0; r < vaskc::kPatchRows; ++r)
        for (int32_t c = 0; c < vaskc::kPatchCols; ++c) {
            const int32_t x = cx - 8 + c, y = cy - 12 + r;
            if (x < 0 || x > g.W - 2 || y < 0 || y > g.H - 2) continue;
            ++n;
            q += f.ratio[y * stride + x];
        }
    return n > 0 ? q / static_cast<float>(n) : 0.0f;
}

// Scales a patch so that its quantised energy is about 384. Window 1 uses
// the stored quantiser (divisor 4, levels from 1); window 2 uses divisor 3
// with levels from 0, as the feature definition has it, although both are
// stored with the divisor-4 quantiser.
void normalisePatch(float* patch, float divisor, float lowest) {
    float e = 0.0001f;
    for (int32_t k = 0; k < vaskc::kPatchValues; ++k) {
        const float q = std::min(15.0f, std::max(lowest, 8.0f + std::trunc(divisor * patch[k])));
        const float v = (q - 8.0f) / divisor;
        e += v * v;
    }
    const float s = std::sqrt(static_cast<float>(vaskc::kPatchValues) / e);
    for (int32_t k = 0; k < vaskc::kPatchValues; ++k) patch[k] *= s;
}

// Arrays first..first+4: the image rotated by -12, -6, unrotated, +6, +12.
float windowPatches(VaskStorage& st, int32_t cx, int32_t cy, const VaskGeometry& g, int32_t first, float divisor,
                    float lowest, VaskVector<float>& rotated) {
    const VaskFeatures& f = st.features;
    const int32_t order[5] = {0, 1, -1, 2, 3};
    for (int32_t k = 0; k < 5; ++k) {
        float* patch = st.tables.arrays[first + k];
        if (order[k] < 0) {
            cutPatch(f.smooth, cx, cy, g, patch);
        } else {
            vask_rotate_window(f.smooth, rotated.data(), cx, cy, vaskc::kRotations[order[k]], 1.0f, g.W, g.H);
            cutPatch(rotated.data(), cx, cy, g, patch);
        }
        normalisePatch(patch, divisor, lowest);
    }
    return patchQuality(f, cx, cy, g);
}

}  // namespace

VaskPoint vask_window2_point(int32_t x, int32_t y, int32_t dx, int32_t dy) {
    const float d = std::sqrt(static_cast<float>(dx * dx + dy * dy));
    if (d <= 0.0f) return {x, y, 0};
    return {x - static_cast<int32_t>(std::trunc(static_cast<float>(vaskc::kWindow2Shift * dx) / d)),
            y - static_cast<int32_t>(std::trunc(static_cast<float>(vaskc::kWindow2Shift * dy) / d)), 0};
}

void vask_frequency_figures(const VaskFeatures& f, const VaskGeometry& g, VaskFigures& out) {
    const int32_t stride = g.stride(), x = f.ref.x, y = f.ref.y, h = vaskc::kFreqHalfWindow;
    const Box b = clip(x - h, x + h - 1, y - h, y + h - 1, g);
    int32_t n = 0;
    float s = 0, s2 = 0;
    for (int32_t yy = b.y0; yy <= b.y1; ++yy)
        for (int32_t xx = b.x0; xx <= b.x1; ++xx) {
            const int32_t i = yy * stride + xx;
            if (f.mask[i] <= 0.5f) continue;
            ++n;
            s += f.magnitude[i];
            s2 += f.magnitude[i] * f.magnitude[i];
        }
    out.frequency = s > 0.01f ? 6.28f * static_cast<float>(n) / s : 0.0f;
    out.gradientVariance = s > 0.01f ? (s2 - s * s / static_cast<float>(n)) / static_cast<float>(n) : 0.0f;
}

int32_t vask_second_level(VaskStorage& st, VaskTemplate& t, const VaskGeometry& g, bool makeTemplate) {
    VaskFeatures& f = st.features;
    vask_frequency_figures(f, g, f.figures);
    aboveWindows(f, g, f.figures);
    if (!makeTemplate) return 0;

    VaskVector<float> rotated(static_cast<size_t>(g.H) * g.stride());
    const int32_t x = f.ref.x, y = f.ref.y;
    f.figures.window1Quality = windowPatches(st, x, y, g, 0, 4.0f, 1.0f, rotated);

    const VaskPoint w2 = vask_window2_point(x, y, x - g.W / 2, y - g.H / 2);
    f.figures.window2Quality = windowPatches(st, w2.x, w2.y, g, 5, 3.0f, 0.0f, rotated);

    if (vask_encode_blocks(st, t, g) != 0 || vask_decode_blocks(st, t, g) != 0) return -1;
    std::fill(std::begin(f.blockSpread), std::end(f.blockSpread), 0.0f);
    for (int32_t row = 0; row < g.gridN; ++row)
        for (int32_t col = 0; col < g.gridN; ++col)
            f.blockSpread[row * g.gridN + col] = vask_block_spectral_spread(
                st.decoded.image, g.gridOrigin + col * g.gridStep, g.gridOrigin + row * g.gridStep, g);
    return 0;
}
