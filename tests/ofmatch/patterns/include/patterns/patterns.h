#pragma once
// Analytic test patterns: images of cosine ridges with a known ridge
// direction everywhere, and direction fields with a known core.
//
// Directions are in radians, counter-clockwise from the image's horizontal
// axis with y pointing up on screen, modulo pi. Pixel rows run downward.
#include <cstdint>
#include <functional>
#include <vector>

namespace patterns {

struct Point {
    double x;  // pixel column
    double y;  // pixel row
};

// A pattern: grey value and ridge direction at a pixel position.
struct Pattern {
    std::function<double(double x, double y)> phase;      // ridges at phase = k (integer), period 1
    std::function<double(double x, double y)> direction;  // ridge direction
};

// Straight ridges at direction angle (degrees) and period (pixels).
Pattern StraightRidges(double degrees, double period);
// A loop opening downward: ridges at constant distance from the half-line
// that runs from the core straight down. The core is the top of the
// innermost loop.
Pattern Loop(Point core, double period);
// A whorl: concentric rings around the core.
Pattern Whorl(Point core, double period);

// Renders 128 + amplitude x cos(2 pi phase), plus uniform noise of the
// given amplitude from a fixed-seed generator.
std::vector<uint8_t> Render(const Pattern& p, int width, int height, double amplitude = 100.0, double noise = 0.0,
                            uint32_t seed = 1);

// Map angle (0..255 over half a turn) of a direction, rounded.
int MapAngleOf(double direction);

// Direction field of the zero-pole model: half the sum of the arguments
// towards the cores minus half the sum towards the deltas (y up).
std::function<double(double x, double y)> ZeroPole(std::vector<Point> cores, std::vector<Point> deltas);

}  // namespace patterns
