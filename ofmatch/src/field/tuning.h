#pragma once
// Tunable constants of the orientation field, in one place.
#include <cstdint>

namespace ofm {

// Once-smoothed field: a cell needs its whole 3 x 3 window in the
// foreground and a mean doubled-angle vector of at least this length
// (0..128, a unit vector being 128).
constexpr int32_t kFieldSmoothNeighbours = 9;
constexpr int32_t kFieldSmoothConsistency = 15;

// Roughness: angle steps to the smoothed field up to this size are sampled.
constexpr int32_t kRoughnessMaxStep = 8;
constexpr int32_t kRoughnessMinSamples = 10;

// Change map: steps above 70 are all stored as 71.
constexpr int16_t kChangeCap = 71;
// Rarity weights: changes 0..71 in 36 bins.
constexpr int32_t kChangeBins = 36;

// T[k] = floor(8 ln(256/k) + 0.5) for k = 1..256, T[0] = T[1]: the rarer a
// change, the heavier its block.
constexpr int16_t kRarityWeight[257] = {
    44, 44, 39, 36, 33, 31, 30, 29, 28, 27, 26, 25, 24, 24, 23, 23, 22, 22, 21, 21, 20, 20, 20, 19, 19, 19, 18, 18,
    18, 17, 17, 17, 17, 16, 16, 16, 16, 15, 15, 15, 15, 15, 14, 14, 14, 14, 14, 14, 13, 13, 13, 13, 13, 13, 12, 12,
    12, 12, 12, 12, 12, 11, 11, 11, 11, 11, 11, 11, 11, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 9,  9,  9,  9,  9,
    9,  9,  9,  9,  9,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  7,  7,  7,  7,  7,  7,  7,  7,  7,  7,  7,
    7,  7,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,
    5,  5,  5,  5,  5,  5,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  3,  3,
    3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  2,  2,  2,  2,  2,  2,  2,  2,
    2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,
    1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
    0,  0,  0,  0,  0};

}  // namespace ofm
