#pragma once
// Tunable constants of the local refinement, in one place.
#include <cstdint>

namespace ofm {

// Displacement fields reach at most this many blocks beyond the probe.
constexpr int16_t kMaxDisplacementMargin = 8;

// Disc radius and spacing by size class (blocks); doubled for 500-dpi
// fields.
constexpr int16_t kDiscRadius[3] = {3, 6, 7};
constexpr int16_t kDiscSpacing[3] = {8, 14, 16};

// A disc group is trusted outright with this many covered points, trusted
// in part (pulled toward the global pose) from the lower count on when its
// total reaches the minimum, and ignored below.
constexpr int32_t kFullySupportedPoints = 110;
constexpr int32_t kPartlySupportedPoints = 40;
constexpr int32_t kPartlySupportedTotal = 50;
// Trust in percent over the group total.
constexpr int16_t kTrustCurve[4] = {50, 0, 150, 100};

// Weights of a correction by distance from its disc centre, 0..32 steps of
// 1/32 of the spacing; 64 x 64 at the centre is the whole correction.
constexpr int16_t kSmoothingProfile[33] = {64, 64, 63, 62, 60, 58, 56, 53, 50, 47, 43, 40, 36, 33, 30, 27, 24,
                                           21, 18, 16, 13, 11, 10, 8,  7,  6,  5,  4,  3,  2,  2,  1,  1};

}  // namespace ofm
