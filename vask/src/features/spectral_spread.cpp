#include <algorithm>

#include "alloc.h"
#include "features/features.h"
#include "fft/fft.h"
#include "fft/taper.h"

namespace {

constexpr int32_t N = 32;
constexpr int32_t kBins = N / 2 + 1;

// Sum of the powers at or above `level`.
float sumAtOrAbove(const VaskVector<float>& p, float level) {
    float s = 0;
    for (float v : p)
        if (v >= level) s += v;
    return s;
}

}  // namespace

float vask_block_spectral_spread(const float* image, int32_t x, int32_t y, const VaskGeometry& g) {
    const int32_t stride = g.stride();
    float win[N * vaskc::kCellStride] = {};
    for (int32_t r = 0; r < N; ++r)
        for (int32_t c = 0; c < N; ++c) {
            const int32_t xx = x - 16 + c, yy = y - 16 + r;
            if (xx >= 0 && yy >= 0 && xx < g.W && yy < g.H) win[r * vaskc::kCellStride + c] = image[yy * stride + xx];
        }
    vask_taper_edges(win, N, N, vaskc::kSpreadTaper, vaskc::kCellStride);
    vask_fft32_forward(win);

    VaskVector<float> power;
    power.reserve(static_cast<size_t>(N * kBins));  // one allocation: the ring holds fewer bins
    float maxPower = 0;
    const float inner2 = vaskc::kSpreadInner * vaskc::kSpreadInner;
    const float outer2 = vaskc::kSpreadOuter * vaskc::kSpreadOuter;
    for (int32_t row = 0; row < N; ++row) {
        const int32_t ky = row >= N / 2 ? row - N : row;
        for (int32_t kx = 0; kx < kBins; ++kx) {
            const float k2 = static_cast<float>(kx * kx + ky * ky);
            if (!(k2 > inner2 && k2 < outer2)) continue;
            const float re = win[(row * kBins + kx) * 2], im = win[(row * kBins + kx) * 2 + 1];
            power.push_back(re * re + im * im);
            maxPower = std::max(maxPower, power.back());
        }
    }
    if (maxPower <= 0.0f) return 0.0f;
    float total = 0;
    for (float& v : power) {
        v = std::min(v / maxPower, 1.0f);
        total += v;
    }
    const float T = vaskc::kSpreadShare * total;

    // Coarse-to-fine search for the level above which the powers hold no more
    // than T. Each level is base + i*step, computed afresh rather than
    // accumulated, so that no rounding drift enters; the first two stages
    // step back by one step, the last one stops where it lands.
    float level = 0;
    const float steps[3] = {0.1f, 0.01f, 0.001f};
    for (int32_t s = 0; s < 3; ++s) {
        const float base = level;
        int32_t i = 0;
        while (sumAtOrAbove(power, base + static_cast<float>(i) * steps[s]) > T) ++i;
        level = base + static_cast<float>(s < 2 && i > 0 ? i - 1 : i) * steps[s];
    }
    int32_t f = 0;
    for (float v : power) f += v >= level;
    return 10.0f * static_cast<float>(f) / static_cast<float>(power.size());
}
