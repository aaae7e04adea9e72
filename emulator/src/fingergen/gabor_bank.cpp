#include "gabor_bank.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "tuning.h"

namespace emu::fingergen {

namespace {

constexpr double kPi = std::numbers::pi;

// Integer offsets within half a pixel of the line through the origin along
// direction (ux, uy), up to `reach` from the origin; `s` is the signed
// distance along the line.
template <typename Weight>
std::vector<Tap> lineTaps(int stride, double ux, double uy, double reach, Weight weight) {
    std::vector<Tap> taps;
    const int r = static_cast<int>(std::ceil(reach));
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
            const double s = dx * ux + dy * uy;
            const double off = -dx * uy + dy * ux;
            if (std::abs(off) >= 0.5 || std::abs(s) > reach) continue;
            // Points exactly half a pixel off the line belong to one side only.
            taps.push_back({dy * stride + dx, static_cast<float>(weight(s))});
        }
    return taps;
}

}  // namespace

GaborBank::GaborBank(int stride, int orientationBins, double minPeriod, double periodStep, int periodBins)
    : orientationBins_(orientationBins), minPeriod_(minPeriod), periodStep_(periodStep), periodBins_(periodBins) {
    for (int o = 0; o < orientationBins; ++o) {
        const double a = kPi * o / orientationBins;
        const double tx = std::cos(a), ty = std::sin(a);
        for (int p = 0; p < periodBins; ++p) {
            const double period = minPeriod + periodStep * p;
            const double sigma = tuning::kAcrossSigma * period;
            const double reach = tuning::kAcrossReach * period;
            const auto envelope = [&](double s) { return std::exp(-0.5 * s * s / (sigma * sigma)); };
            // Across: the normal to the ridges is (-ty, tx).
            std::vector<Tap> ac = lineTaps(stride, -ty, tx, reach,
                                           [&](double s) { return envelope(s) * std::cos(2.0 * kPi * s / period); });
            std::vector<Tap> env = lineTaps(stride, -ty, tx, reach, envelope);
            // Zero response to flat areas, unit response to ridges of this period.
            double sumW = 0.0, sumE = 0.0;
            for (std::size_t i = 0; i < ac.size(); ++i) {
                sumW += ac[i].weight;
                sumE += env[i].weight;
            }
            for (std::size_t i = 0; i < ac.size(); ++i) ac[i].weight -= static_cast<float>(env[i].weight * sumW / sumE);
            double gain = 0.0;
            for (std::size_t i = 0; i < ac.size(); ++i) {
                const int dy = static_cast<int>(std::lround(static_cast<double>(ac[i].offset) / stride));
                const int dx = ac[i].offset - dy * stride;
                gain += ac[i].weight * std::cos(2.0 * kPi * (-dx * ty + dy * tx) / period);
            }
            for (Tap& t : ac) t.weight = static_cast<float>(t.weight / gain);
            across_.push_back(std::move(ac));

            const double along = tuning::kAlongSigma;
            std::vector<Tap> al = lineTaps(stride, tx, ty, tuning::kAlongTaps * tuning::kAlongStep,
                                           [&](double s) { return std::exp(-0.5 * s * s / (along * along)); });
            double sum = 0.0;
            for (const Tap& t : al) sum += t.weight;
            for (Tap& t : al) t.weight = static_cast<float>(t.weight / sum);
            along_.push_back(std::move(al));
        }
    }
}

int GaborBank::reach(double maxPeriod) {
    return static_cast<int>(
               std::ceil(std::max(tuning::kAcrossReach * maxPeriod, tuning::kAlongTaps * tuning::kAlongStep))) +
           1;
}

std::uint16_t GaborBank::index(double angle, double period) const {
    int o = static_cast<int>(std::lround(angle / kPi * orientationBins_)) % orientationBins_;
    if (o < 0) o += orientationBins_;
    const int p = std::clamp(static_cast<int>(std::lround((period - minPeriod_) / periodStep_)), 0, periodBins_ - 1);
    return static_cast<std::uint16_t>(o * periodBins_ + p);
}

}  // namespace emu::fingergen
