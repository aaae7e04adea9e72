#pragma once
// Second stage of a master: the ridge period at every pixel.

#include <vector>

#include "random.h"

namespace emu::fingergen {

std::vector<float> drawPeriodMap(Rng& rng, int width, int height);

}  // namespace emu::fingergen
