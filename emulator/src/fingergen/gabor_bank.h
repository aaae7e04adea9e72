#pragma once
// Oriented Gabor filters split into two one-dimensional passes: a band-pass
// across the ridges (cosine under a Gaussian) and a smoothing along them.
// Each filter is a list of taps at integer offsets of a padded image, so a
// pass is one gather per tap.

#include <cstdint>
#include <vector>

namespace emu::fingergen {

struct Tap {
    std::int32_t offset;
    float weight;
};

class GaborBank {
public:
    // `stride` is the row length of the padded image the taps index.
    GaborBank(int stride, int orientationBins, double minPeriod, double periodStep, int periodBins);

    // Farthest reach of any tap, in pixels, for periods up to maxPeriod: the
    // padding the image needs around the filtered pixels.
    static int reach(double maxPeriod);
    // Filter index for a direction (radians) and a period (pixels).
    std::uint16_t index(double angle, double period) const;
    const std::vector<Tap>& across(std::uint16_t i) const { return across_[i]; }
    const std::vector<Tap>& along(std::uint16_t i) const { return along_[i]; }

private:
    int orientationBins_;
    double minPeriod_;
    double periodStep_;
    int periodBins_;
    std::vector<std::vector<Tap>> across_;
    std::vector<std::vector<Tap>> along_;
};

}  // namespace emu::fingergen
