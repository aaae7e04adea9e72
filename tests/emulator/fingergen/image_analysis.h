#pragma once
// Independent measurements of rendered fingerprints, used to check the
// generator against what real prints look like. Deliberately naive and
// written from the textbook definitions, not from the generator's code.

#include <cstdint>
#include <vector>

namespace fingergen_test {

struct GreyView {
  const std::uint8_t* pixels;
  int width;
  int height;
  double at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Ridge direction (radians in [0, pi), x right, y down) from the gradient
// structure tensor over a (2r+1)^2 window centred on (cx, cy); needs r + 1
// pixels of margin. `coherence` receives how strongly one direction dominates.
double ridgeDirection(GreyView img, int cx, int cy, int r, double* coherence = nullptr);

// Smallest angle between two undirected lines.
double lineAngleDifference(double a, double b);

// Dominant spatial period (pixels) of an n x n patch with its top-left corner
// at (x0, y0): the peak of the ring-summed power of a Hann-windowed 2-D DFT.
double dominantPeriod(GreyView img, int x0, int y0, int n);

struct MinutiaCount {
  int endings = 0;
  int bifurcations = 0;
};
// Skeletonises a binary ridge map (1 = ridge) by Zhang-Suen thinning and
// counts crossing-number minutiae on pixels where `region` is 1.
MinutiaCount countMinutiae(std::vector<std::uint8_t> ridge, const std::vector<std::uint8_t>& region, int width,
                           int height);

}  // namespace fingergen_test
