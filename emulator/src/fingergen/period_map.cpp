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
  std::vector<float> period(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double t = base + tuning::kPeriodSpread * field(x, y);
      period[static_cast<std::size_t>(y) * width + x] =
          static_cast<float>(std::clamp(t, tuning::kPeriodMin, tuning::kPeriodMax));
    }
  return period;
}

}  // namespace emu::fingergen
