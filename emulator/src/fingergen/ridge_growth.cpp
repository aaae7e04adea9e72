#include "ridge_growth.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>

#include "gabor_bank.h"
#include "tuning.h"

namespace emu::fingergen {

namespace {

struct Padded {
  int stride;
  int pad;
  std::size_t at(int x, int y) const { return static_cast<std::size_t>(y + pad) * stride + (x + pad); }
};

// One round: band-pass across, smooth along, then amplify and saturate, so
// that weak new ridges grow and established ones settle at full strength.
void growthRound(const GaborBank& bank, const std::vector<std::uint32_t>& active,
                 const std::vector<std::uint16_t>& filter, std::vector<float>& signal, std::vector<float>& scratch) {
  for (std::size_t i = 0; i < active.size(); ++i) {
    const std::uint32_t p = active[i];
    float acc = 0.0f;
    for (const Tap& t : bank.across(filter[i])) acc += t.weight * signal[p + t.offset];
    scratch[p] = acc;
  }
  float peak = 0.0f;
  for (std::size_t i = 0; i < active.size(); ++i) {
    const std::uint32_t p = active[i];
    float acc = 0.0f;
    for (const Tap& t : bank.along(filter[i])) acc += t.weight * scratch[p + t.offset];
    signal[p] = acc;
    peak = std::max(peak, std::abs(acc));
  }
  if (peak <= 0.0f) return;
  // Scaling by the peak keeps the rounds independent of how much has grown yet.
  const float gain = static_cast<float>(tuning::kGrowthGain) / peak;
  for (const std::uint32_t p : active) signal[p] = std::clamp(signal[p] * gain, -1.0f, 1.0f);
}

}  // namespace

std::vector<float> growRidges(const GrowthInput& in, Rng& rng) {
  const int periodBins =
      static_cast<int>(std::lround((tuning::kPeriodMax - tuning::kPeriodMin) / tuning::kPeriodBinStep)) + 1;
  const int maxPad = GaborBank::reach(tuning::kPeriodMin + tuning::kPeriodBinStep * (periodBins - 1));
  const Padded grid{in.width + 2 * maxPad, maxPad};
  // The bank depends on the canvas width only: built once, shared by every master.
  static std::mutex banksLock;
  static std::map<int, std::shared_ptr<const GaborBank>> banks;
  std::shared_ptr<const GaborBank> shared;
  {
    std::lock_guard guard(banksLock);
    auto& slot = banks[grid.stride];
    if (!slot)
      slot = std::make_shared<const GaborBank>(grid.stride, tuning::kOrientationBins, tuning::kPeriodMin,
                                               tuning::kPeriodBinStep, periodBins);
    shared = slot;
  }
  const GaborBank& bank = *shared;

  std::vector<std::uint32_t> active;
  std::vector<std::uint16_t> filter;
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < in.width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * in.width + x;
      if (!(*in.inside)[i]) continue;
      active.push_back(static_cast<std::uint32_t>(grid.at(x, y)));
      filter.push_back(bank.index((*in.angle)[i], (*in.period)[i]));
    }

  const std::size_t paddedSize = static_cast<std::size_t>(grid.stride) * (in.height + 2 * maxPad);
  // Fresh pages cost more than the filtering: each thread keeps its canvases.
  thread_local std::vector<float> signal, scratch;
  signal.assign(paddedSize, 0.0f);
  scratch.assign(paddedSize, 0.0f);
  // One seed at a random spot of every cell of a square lattice: random
  // enough to place minutiae anywhere, even enough to leave no wide region
  // that the growth fronts reach only late.
  const double cell = tuning::kSeedSpacing;
  for (double cy = 0.0; cy < in.height; cy += cell)
    for (double cx = 0.0; cx < in.width; cx += cell) {
      const int x = static_cast<int>(cx + rng.uniform() * cell), y = static_cast<int>(cy + rng.uniform() * cell);
      const float value = rng.chance(0.5) ? 1.0f : -1.0f;
      if (x >= in.width || y >= in.height || !(*in.inside)[static_cast<std::size_t>(y) * in.width + x]) continue;
      signal[grid.at(x, y)] = value;
    }
  for (int round = 0; round < tuning::kGrowthIterations; ++round) growthRound(bank, active, filter, signal, scratch);

  std::vector<float> ridges(static_cast<std::size_t>(in.width) * in.height, 0.0f);
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < in.width; ++x) ridges[static_cast<std::size_t>(y) * in.width + x] = signal[grid.at(x, y)];
  return ridges;
}

}  // namespace emu::fingergen
