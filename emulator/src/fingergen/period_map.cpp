#include "period_map.h"

#include <algorithm>

#include "smooth_field.h"
#include "tuning.h"

namespace emu::fingergen {

// Real prints vary their ridge spacing slowly over the pad, and from finger
// to finger: a per-finger offset plus a smooth field of long wavelength.
std::vector<float> drawPeriodMap(Rng& rng, int width, int height) {
    const double base = tuning::kPeriodMean + rng.uniform(-0.8, 0.8);
    const SmoothField field(rng, 180.0, 450.0);
    // The field changes over hundreds of pixels: sampled every few pixels and
    // interpolated, it is the same to well within a period bin.
    constexpr int kStep = 4;
    const int gw = width / kStep + 2, gh = height / kStep + 2;
    std::vector<double> grid(static_cast<std::size_t>(gw) * gh);
    for (int gy = 0; gy < gh; ++gy)
        for (int gx = 0; gx < gw; ++gx) grid[static_cast<std::size_t>(gy) * gw + gx] = field(gx * kStep, gy * kStep);
    std::vector<float> period(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int gx = x / kStep, gy = y / kStep;
            const double tx = double(x % kStep) / kStep, ty = double(y % kStep) / kStep;
            const double* g = grid.data() + static_cast<std::size_t>(gy) * gw + gx;
            const double top = g[0] + (g[1] - g[0]) * tx, bottom = g[gw] + (g[gw + 1] - g[gw]) * tx;
            const double t = base + tuning::kPeriodSpread * (top + (bottom - top) * ty);
            period[static_cast<std::size_t>(y) * width + x] =
                static_cast<float>(std::clamp(t, tuning::kPeriodMin, tuning::kPeriodMax));
        }
    return period;
}

}  // namespace emu::fingergen
