#pragma once
// Third stage of a master: the ridge pattern, grown from random seeds by
// repeated oriented Gabor filtering. Where growth fronts of different phase
// meet, ridges end or fork, which gives the pattern its minutiae.

#include <cstdint>
#include <vector>

#include "random.h"

namespace emu::fingergen {

struct GrowthInput {
    int width = 0;
    int height = 0;
    const std::vector<float>* angle = nullptr;          // ridge direction per pixel
    const std::vector<float>* period = nullptr;         // ridge period per pixel
    const std::vector<std::uint8_t>* inside = nullptr;  // pixels to grow
};

// Ridge signal in [-1, 1], positive on ridges, 0 where `inside` is 0.
std::vector<float> growRidges(const GrowthInput& in, Rng& rng);

}  // namespace emu::fingergen
