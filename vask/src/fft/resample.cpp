#include "fft/resample.h"

#include <algorithm>

#include "alloc.h"
#include "constants.h"
#include "context.h"
#include "fft/line_resampler.h"
#include "fft/taper.h"

namespace {

struct Window {
    int32_t x0, y0;
};

Window windowOrigin(const VaskGeometry& g, int32_t cx, int32_t cy) {
    Window w{cx - g.cropW / 2, cy - g.cropH / 2};
    // The two clamps differ (strictly smaller versus not larger); for the
    // sensor types in use both give the same result.
    if (g.cropW < g.rawW) w.x0 = std::clamp(w.x0, 0, g.rawW - g.cropW);
    if (g.cropH <= g.rawH) w.y0 = std::clamp(w.y0, 0, g.rawH - g.cropH);
    return w;
}

void setInitialMask(float* mask, const VaskGeometry& g, Window w) {
    const int32_t stride = g.stride();
    std::fill(mask, mask + g.H * stride, 0.0f);
    // Real-valued window-to-grid ratios (1.5 and 1.333 for the types in use).
    const float sx = static_cast<float>(g.cropW) / static_cast<float>(g.W);
    const float sy = static_cast<float>(g.cropH) / static_cast<float>(g.H);
    const int32_t c0 = std::max(2, static_cast<int32_t>(static_cast<float>(-w.x0) / sx));
    const int32_t c1 = std::min(g.W - 2, static_cast<int32_t>(static_cast<float>(g.rawW - w.x0) / sx));
    const int32_t r0 = std::max(2, static_cast<int32_t>(static_cast<float>(-w.y0) / sy));
    const int32_t r1 = std::min(g.H - 2, static_cast<int32_t>(static_cast<float>(g.rawH - w.y0) / sy));
    for (int32_t y = r0; y < r1; ++y)
        for (int32_t x = c0; x < c1; ++x) mask[y * stride + x] = 1.0f;
}

}  // namespace

int32_t vask_resample_image(const uint8_t* raw, float* out, float* mask, const VaskGeometry& g, int32_t cx,
                            int32_t cy) {
    const Window w = windowOrigin(g, cx, cy);
    const int32_t cw = g.cropW, ch = g.cropH, W = g.W, H = g.H, stride = g.stride();

    VaskLineResampler rows(cw, W), cols(ch, H);
    if (!rows.ok() || !cols.ok()) return -1;
    VaskVector<float> work(static_cast<size_t>(W) * ch, 0.0f);
    VaskVector<float> line(std::max(cw, ch)), shortLine(std::max(W, H));

    for (int32_t j = 0; j < ch; ++j) {
        const int32_t y = w.y0 + j;
        if (y < 0 || y >= g.rawH) continue;
        for (int32_t i = 0; i < cw; ++i) {
            const int32_t x = w.x0 + i;
            line[i] = (x >= 0 && x < g.rawW) ? static_cast<float>(raw[y * g.rawW + x]) : vaskc::kRowPad;
        }
        rows.run(line.data(), &work[static_cast<size_t>(j) * W]);
    }

    for (int32_t x = 0; x < W; ++x) {
        for (int32_t j = 0; j < ch; ++j) {
            const int32_t y = w.y0 + j;
            line[j] = (y >= 0 && y < g.rawH) ? work[static_cast<size_t>(j) * W + x] : vaskc::kColumnPad;
        }
        cols.run(line.data(), shortLine.data());
        for (int32_t y = 0; y < H; ++y) out[y * stride + x] = shortLine[y];
    }

    // The mean is accumulated in double so that it does not depend on the
    // order of summation more than a float's last bit.
    double sum = 0;
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) sum += out[y * stride + x];
    const float mean = static_cast<float>(sum / (W * H));
    const float scale = 1.0f / static_cast<float>(cw * ch);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) out[y * stride + x] = (out[y * stride + x] - mean) * scale;

    vask_taper_edges(out, W, H, vaskc::kResampleTaper, stride);
    setInitialMask(mask, g, w);
    return 0;
}
