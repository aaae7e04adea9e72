#pragma once
// First stage of a master: the pattern class and where its cores and deltas lie.

#include "emu/fingergen.h"
#include "random.h"

namespace emu::fingergen {

OrientationModel drawOrientationModel(Rng& rng, Point2 fingerCentre);

}  // namespace emu::fingergen
