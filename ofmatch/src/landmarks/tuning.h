#pragma once
// Tunable constants of landmark selection, in one place.
#include <cstdint>

namespace ofm {

constexpr int32_t kMaxLandmarks = 5;

// Search rectangle around the map centre, half-sizes in blocks.
constexpr int32_t kSearchHalfWidth500 = 12;
constexpr int32_t kSearchHalfHeight500 = 12;
constexpr int32_t kSearchHalfWidth = 9;
constexpr int32_t kSearchHalfHeight = 10;

// Rarity weights are summed over 5 x 5 blocks; 1100 = 25 x the heaviest
// weight is quality 100.
constexpr int16_t kWeightSumRadius = 2;
constexpr int32_t kFullWeightSum = 1100;

// After a landmark is taken the sums around it are cleared: radius 3 for
// ordinary ones, 2 for those above this quality.
constexpr int32_t kWideClearQuality = 70;
constexpr int32_t kWideClearRadius = 3;
constexpr int32_t kNarrowClearRadius = 2;

// Contrast stretch of the whole image before the patches are cut.
constexpr int32_t kStretchWindow = 64;
constexpr int32_t kStretchLoMax = 255;
constexpr int32_t kStretchHiMin = 0;

constexpr uint8_t kPatchOutside = 128;

}  // namespace ofm
