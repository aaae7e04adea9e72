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

// Matching: hypotheses, grid points and shifts of the local matching.
inline constexpr int32_t kHypotheses = 27;
inline constexpr int32_t kGridPoints = 25;
inline constexpr int32_t kShifts = 49;
inline constexpr int32_t kKeptHypotheses = 9;
inline constexpr int32_t kKeptShifts = 9;
inline constexpr int32_t kSineEntries = 256;  // four turns of 64 entries
inline constexpr int32_t kWindow = 32;        // match windows are 32x32, centre (16, 16)
inline constexpr int32_t kWindowStride = 34;
inline constexpr int32_t kInnerLo = 6, kInnerHi = 25;  // rows and columns scored, inclusive
inline constexpr int32_t kAngleStep = 6;
inline constexpr int32_t kSampleReach = 10;     // template direction samples at -10, 0, 10
inline constexpr int32_t kCoarseNeighbour = 3;  // the same samples on quarter-map cells
inline constexpr int32_t kCoarseMinCount = 6;
inline constexpr float kCoarseGate = 0.5f;
inline constexpr int32_t kFineReach = 10;
inline constexpr float kEmptyWindowEnergy = 20.0f;
inline constexpr float kMinMaskSum = 200.0f;
inline constexpr float kQuickTestLevel = 3.0f;
inline constexpr float kAnchorBlockDist2 = 1000.0f;
inline constexpr float kBlockMaskMean = 0.75f;
inline constexpr float kBlockValueMin = 0.99f;
inline constexpr float kRankScale = 0.032f;
inline constexpr int32_t kEvidenceStep = 8;
inline constexpr float kDefaultRatio = 5.0f;
inline constexpr float kDefaultMagnitude = 2.0f;
inline constexpr float kScaleMin = 0.6f, kScaleMax = 1.5f;
inline constexpr float kScoreMax = 1.5f;
inline constexpr float kAcceptOn = 0.61f, kAcceptOff = 10.0f;

// Search: block correlation and the prescreen.
inline constexpr int32_t kProbePatchCols = 32, kProbePatchRows = 64;
inline constexpr int32_t kSpectrumStride = 34;
inline constexpr int32_t kSpectrumFloats = kProbePatchRows * kSpectrumStride;
inline constexpr float kCorrelationNorm = 786432.0f;  // 384 * 2048
inline constexpr float kStage1Threshold = 0.45f, kStage3Threshold = 0.6f;
inline constexpr float kWindow2Quality = 3.5f;
inline constexpr int32_t kEdgeMargin = 16;
inline constexpr float kNonParticipant = -10000.0f;
inline constexpr float kPassedPrescreen = -2.0f, kChosenLast = -3.0f;
inline constexpr float kTakesPart = -0.5f;

}  // namespace vaskc
