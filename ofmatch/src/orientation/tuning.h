#pragma once
// Tunable constants of the block orientation field, in one place.
#include <cstdint>

namespace ofm {

constexpr int32_t kBlockSize = 4;

// Block figures.
constexpr int32_t kEnergyDivisor = 26;       // energy = (Gxx + Gyy) / (26 n)
constexpr int32_t kEnergyCeiling = 8000;     // energies at or above it are stored as 8001
constexpr int32_t kEnergySaturated = 8001;
constexpr int32_t kCoherenceCeiling = 90;

// Smoothing.
constexpr int16_t kDefaultMinConsistency = 15;
constexpr int16_t kDefaultMaxAngleStep = 16;
constexpr int32_t kMinSmoothingNeighbours = 5;
constexpr int32_t kMinDeviationSamples = 10;

// Segmentation.
constexpr int32_t kMinConsistency = 15;
constexpr int32_t kMinEnergy = 1500;
constexpr int32_t kSureConsistency = 30;
constexpr int32_t kSureEnergy = 8000;

// Clean-up.
constexpr int32_t kMaxCleanPasses = 3;

// Enhancement: a 500-dpi image whose deviation figure reaches the first
// deviation point is filtered once along its ridges.
struct EnhancementRow {
    int16_t deviation[2];
    int16_t strength1[2];
    int16_t strength2[2];
    int16_t strength3[2];
};
constexpr EnhancementRow kEnhancement500 = {{58, 80}, {6, 12}, {5, 5}, {5, 6}};
constexpr EnhancementRow kEnhancementOther = {{55, 70}, {5, 8}, {4, 4}, {4, 4}};

// Three-tap smoothing kernels [B A B] by strength 0..8; strengths 0 to 4
// leave the image unchanged.
constexpr int32_t kMaxStrength = 8;
constexpr int32_t kTapA[9] = {1, 1, 1, 1, 1, 7, 4, 3, 2};
constexpr int32_t kTapB[9] = {0, 0, 0, 0, 0, 1, 1, 1, 1};

}  // namespace ofm
