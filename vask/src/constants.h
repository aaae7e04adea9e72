// Tunable constants of the extraction, in one place.
#pragma once

#include <cstdint>

namespace vaskc {

// Planes are sized for the largest geometry the sensor table allows.
inline constexpr int32_t kMaxGrid = 128;
inline constexpr int32_t kPlaneFloats = 128 * 130;

// Band-pass ring, cycles per working-grid pixel.
inline constexpr float kBandOuter = 0.5f;
inline constexpr float kBandInner = 0.16f;

inline constexpr float kContrastFloorFactor = 0.05f;
inline constexpr float kContrastFloorMin = 0.1f;
inline constexpr float kEnergyFloor = 0.09f;
inline constexpr float kMaskSmoothThreshold = 0.75f;
inline constexpr float kMagnitudeMin = 0.1f;
inline constexpr float kDegenerateMagnitude = 2.0f;
inline constexpr float kHalfSqrt2 = 0.70710677f;

inline constexpr float kRatioMax = 10.0f;
inline constexpr float kResidualMin = 0.1f;
inline constexpr float kRatioGood = 3.0f;

// Resampling pads: grey for columns outside the raw image, and the value
// used for window rows outside it after the row pass (rows carry the factor
// of the unscaled row transform, so this is about grey 114 for a 144 window).
inline constexpr float kRowPad = 128.0f;
inline constexpr float kColumnPad = 16384.0f;
inline constexpr int32_t kResampleTaper = 4;

// Cell field: a 128x128 frame at a 4-pixel pitch, rows 34 floats long.
inline constexpr int32_t kCells = 32;
inline constexpr int32_t kCellStride = 34;
inline constexpr int32_t kCellPitch = 4;
inline constexpr float kCellWeightMax = 10.0f;
inline constexpr float kCoreMinC = -0.25f;
inline constexpr int32_t kCoreWalkMoves = 17;
inline constexpr int32_t kFeatureReach = 23;
inline constexpr int32_t kFeatureMinDist2 = 16;

inline constexpr int32_t kBlockMaskWindow = 20;
inline constexpr float kBlockMaskMin = 0.75f;

// Second-level features.
inline constexpr int32_t kFreqHalfWindow = 24;
inline constexpr int32_t kAboveMinPixels = 90;
inline constexpr float kRotations[4] = {-12.0f, -6.0f, 6.0f, 12.0f};
inline constexpr int32_t kPatchCols = 16;
inline constexpr int32_t kPatchRows = 24;
inline constexpr int32_t kPatchValues = kPatchCols * kPatchRows;
inline constexpr int32_t kRotateReach = 12;
inline constexpr int32_t kWindow2Shift = 12;
inline constexpr float kDegToRad = 0.0174532924f;

// Block spectral spread ring on the 32x32 spectrum.
inline constexpr float kSpreadInner = 5.12f;
inline constexpr float kSpreadOuter = 16.0f;
inline constexpr float kSpreadShare = 0.4225f;
inline constexpr int32_t kSpreadTaper = 8;

// Part-2 block code image.
inline constexpr int32_t kCodeBlock = 5;
inline constexpr int32_t kCodeCols = 15;
inline constexpr int32_t kCodeRows = 16;
inline constexpr int32_t kCodeCount = kCodeCols * kCodeRows;
inline constexpr int32_t kCodeBits = 9;
inline constexpr int32_t kCodebookEntries = 512;

}  // namespace vaskc
