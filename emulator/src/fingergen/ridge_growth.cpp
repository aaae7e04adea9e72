#include "ridge_growth.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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

// Pixels of one row, side by side, that share a filter. Ridge direction and
// period change slowly, so runs are long, and a run filters as a few
// contiguous vector operations per tap instead of one gather per pixel and
// tap. Each pixel still sums its taps in the bank's order, so the result is
// the same to the bit.
struct Run {
    std::uint32_t start;  // padded offset of the first pixel
    std::uint32_t length;
    std::uint16_t filter;
};

// Four pixels at once, in one vector register (SSE on x86-64).
using Lanes = float __attribute__((vector_size(16)));
constexpr std::uint32_t kLanes = sizeof(Lanes) / sizeof(float);

void applyTaps(const std::vector<Tap>& taps, const float* in, float* out, std::uint32_t start, std::uint32_t length) {
    std::uint32_t k = 0;
    for (; k + kLanes <= length; k += kLanes) {
        Lanes acc{};
        for (const Tap& t : taps) {
            Lanes x;
            std::memcpy(&x, in + start + k + t.offset, sizeof x);
            acc += t.weight * x;
        }
        std::memcpy(out + start + k, &acc, sizeof acc);
    }
    for (; k < length; ++k) {
        float acc = 0.0f;
        for (const Tap& t : taps) acc += t.weight * in[start + k + t.offset];
        out[start + k] = acc;
    }
}

// One round: band-pass across, smooth along, then amplify and saturate, so
// that weak new ridges grow and established ones settle at full strength.
void growthRound(const GaborBank& bank, const std::vector<Run>& runs, std::vector<float>& signal,
                 std::vector<float>& scratch) {
    for (const Run& r : runs) applyTaps(bank.across(r.filter), signal.data(), scratch.data(), r.start, r.length);
    float peak = 0.0f;
    for (const Run& r : runs) {
        applyTaps(bank.along(r.filter), scratch.data(), signal.data(), r.start, r.length);
        const float* s = signal.data() + r.start;
        for (std::uint32_t k = 0; k < r.length; ++k) peak = std::max(peak, std::abs(s[k]));
    }
    if (peak <= 0.0f) return;
    // Scaling by the peak keeps the rounds independent of how much has grown yet.
    const float gain = static_cast<float>(tuning::kGrowthGain) / peak;
    for (const Run& r : runs) {
        float* s = signal.data() + r.start;
        for (std::uint32_t k = 0; k < r.length; ++k) s[k] = std::clamp(s[k] * gain, -1.0f, 1.0f);
    }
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

    thread_local std::vector<Run> runs;
    runs.clear();
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * in.width + x;
            if (!(*in.inside)[i]) continue;
            const auto p = static_cast<std::uint32_t>(grid.at(x, y));
            const std::uint16_t f = bank.index((*in.angle)[i], (*in.period)[i]);
            if (!runs.empty() && runs.back().filter == f && runs.back().start + runs.back().length == p)
                ++runs.back().length;
            else
                runs.push_back({p, 1, f});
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
    for (int round = 0; round < tuning::kGrowthIterations; ++round) growthRound(bank, runs, signal, scratch);

    std::vector<float> ridges(static_cast<std::size_t>(in.width) * in.height);
    for (int y = 0; y < in.height; ++y)
        std::memcpy(ridges.data() + static_cast<std::size_t>(y) * in.width, signal.data() + grid.at(0, y),
                    sizeof(float) * in.width);
    return ridges;
}

}  // namespace emu::fingergen
