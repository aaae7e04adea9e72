#include <algorithm>
#include <cmath>

#include "features/features.h"
#include "fft/fft.h"
#include "search/search.h"

namespace {

constexpr int32_t kS = vaskc::kSpectrumStride;
constexpr int32_t kBins = vaskc::kProbePatchCols / 2 + 1;
constexpr int32_t kLagRows = vaskc::kProbePatchRows - vaskc::kPatchRows + 1;  // 41
constexpr int32_t kLagCols = vaskc::kProbePatchCols - vaskc::kPatchCols + 1;  // 17

// The probe's 32x64 window around (x, y) into a zeroed buffer; returns the
// ratio sum and the pixel count inside the grid.
void cutProbePatch(const VaskContext& ctx, int32_t x, int32_t y, float* buf, float* ratioSum, int32_t* count) {
    const VaskFeatures& f = ctx.storage->features;
    const VaskGeometry& g = ctx.probe;
    std::fill(buf, buf + vaskc::kSpectrumFloats, 0.0f);
    float sum = 0;
    int32_t n = 0;
    for (int32_t r = 0; r < vaskc::kProbePatchRows; ++r)
        for (int32_t c = 0; c < vaskc::kProbePatchCols; ++c) {
            const int32_t xx = x - 16 + c, yy = y - 32 + r;
            if (xx < 0 || yy < 0 || xx >= g.W || yy >= g.H) continue;
            buf[r * kS + c] = f.smooth[yy * g.stride() + xx];
            sum += f.ratio[yy * g.stride() + xx];
            ++n;
        }
    *ratioSum = sum;
    *count = n;
}

// Largest full-overlap correlation of one 16x24 template array with the
// probe patch whose spectrum is given.
float trial(const float* array, const float* spectrum) {
    float buf[vaskc::kSpectrumFloats] = {};
    for (int32_t r = 0; r < vaskc::kPatchRows; ++r)
        for (int32_t c = 0; c < vaskc::kPatchCols; ++c) buf[r * kS + c] = array[r * vaskc::kPatchCols + c];
    vask_fft64x32_forward(buf);
    for (int32_t k = 0; k < vaskc::kProbePatchRows * kBins; ++k) {
        const float pr = spectrum[2 * k], pi = spectrum[2 * k + 1];
        const float tr = buf[2 * k], ti = buf[2 * k + 1];
        buf[2 * k] = pr * tr + pi * ti;
        buf[2 * k + 1] = pi * tr - pr * ti;
    }
    vask_fft64x32_inverse(buf);
    float best = -1e30f;
    for (int32_t r = 0; r < kLagRows; ++r)
        for (int32_t c = 0; c < kLagCols; ++c) best = std::max(best, buf[r * kS + c]);
    return best;
}

}  // namespace

void vask_prepare_block_correlation(const VaskContext& ctx, float* spectrum) {
    const VaskPoint& ref = ctx.storage->features.ref;
    float sum;
    int32_t n;
    cutProbePatch(ctx, ref.x, ref.y, spectrum, &sum, &n);
    vask_fft64x32_forward(spectrum);
}

float vask_block_correlation(const VaskContext& ctx, float threshold, const float* spectrum) {
    const VaskGeometry& g = ctx.probe;
    const VaskTemplate& t = ctx.loaded;
    const int32_t x = ctx.storage->features.ref.x, y = ctx.storage->features.ref.y;
    const VaskPoint moved = vask_window2_point(x, y, t.ref.x - g.W / 2, t.ref.y - g.H / 2);
    const int32_t ax = moved.x, ay = moved.y;
    auto centreDist2 = [&](int32_t px, int32_t py) {
        return (px - g.W / 2) * (px - g.W / 2) + (py - g.H / 2) * (py - g.H / 2);
    };
    const int32_t m = vaskc::kEdgeMargin;
    const bool nearEdge = x < m + 1 || x >= g.W - m || y < m + 1 || y >= g.H - m;
    bool window2 =
        (nearEdge && centreDist2(ax, ay) < centreDist2(x, y)) ||
        (t.figures.window1Quality < vaskc::kWindow2Quality && t.figures.window2Quality > t.figures.window1Quality);

    float own[vaskc::kSpectrumFloats];
    const float* probe = spectrum;
    if (window2) {
        float sum;
        int32_t n;
        cutProbePatch(ctx, ax, ay, own, &sum, &n);
        if (sum >= vaskc::kWindow2Quality * static_cast<float>(n)) {
            vask_fft64x32_forward(own);
            probe = own;
        } else {
            window2 = false;
        }
    }
    const int32_t first = window2 ? 5 : 0;
    const float limit = threshold * vaskc::kCorrelationNorm;
    // Arrays of a window: rotated -12, -6, unrotated, +6, +12.
    auto run = [&](int32_t k, float& value) {
        value = trial(t.arrays[first + k], probe);
        return value > limit;
    };
    float image, minus6, plus6, extra;
    if (run(2, image)) return image / vaskc::kCorrelationNorm;
    if (run(1, minus6)) return minus6 / vaskc::kCorrelationNorm;
    if (run(3, plus6)) return plus6 / vaskc::kCorrelationNorm;
    float best = std::max({image, minus6, plus6});
    if (minus6 > image) {
        if (run(0, extra)) return extra / vaskc::kCorrelationNorm;
        best = std::max(best, extra);
    }
    if (plus6 > image) {
        if (run(4, extra)) return extra / vaskc::kCorrelationNorm;
        best = std::max(best, extra);
    }
    return best / vaskc::kCorrelationNorm;
}
