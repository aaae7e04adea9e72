#pragma once
// Tunable constants of the registration search, in one place.
#include <cstdint>

namespace ofm {

// Size classes by block area (a quarter of it at 500 dpi).
constexpr int32_t kSizeClass0Area = 256;
constexpr int32_t kSizeClass1Area = 576;

// Default windows in pixels: {rotation, x, y}, elliptic.
constexpr int16_t kSmallFieldWindow[3] = {30, 88, 96};
constexpr int16_t kLargeFieldWindow[3] = {30, 56, 84};

// Search rectangles of the coarse stage for classes 1 and 2: a square of
// this many blocks around the field centre.
constexpr int16_t kCoarseSquare = 16;

constexpr int32_t kCoarseRotationStep = 6;
constexpr int32_t kFineRotationStep = 3;
constexpr int32_t kCoarseSubBlockStep = 1;
constexpr int32_t kFineSubBlockStep = 2;

// Fine-stage box windows around the coarse pose {rotation, x, y} (blocks).
constexpr int16_t kFineWindowWithDiscs[3] = {9, 3, 3};
constexpr int16_t kFineWindow500Unconstrained[3] = {3, 2, 2};
constexpr int16_t kFineWindow500Constrained[3] = {3, 1, 1};

// Overlap penalty of a translation: weight by class 0 / others, and the
// constant that makes a position without overlap start at the stop sum.
constexpr int32_t kOverlapWeightSmall = -125;
constexpr int32_t kOverlapWeightLarge = -160;
constexpr int32_t kOverlapPenaltyBase = -1200;
// A position is abandoned once its running sum falls below this.
constexpr int32_t kStopSum = -1199;

// Best-score records start here; the fine stage runs only from this score up.
constexpr int32_t kSearchStart = -10000;
constexpr int32_t kFineStageMinimum = -149;
constexpr int32_t kSearchStopScore = 10000;
constexpr int32_t kNoMatchBaseline = -150;

// Score-table row scale curves over the size figure: (x, y) pairs.
constexpr int16_t kRowScaleCoarse[6] = {16, 157, 24, 167, 32, 167};
constexpr int16_t kRowScaleCoarse500[6] = {16, 147, 24, 147, 32, 147};
constexpr int16_t kRowScaleFine[6] = {16, 135, 24, 145, 32, 155};
constexpr int16_t kRowScaleFine500[6] = {16, 140, 24, 143, 32, 145};
constexpr int32_t kSmoothRoughness = 100;  // at or below: row 0
constexpr int32_t kRoughRoughness = 400;   // at or above: row 19
constexpr int8_t kNoMatchCoarse = -52;
constexpr int8_t kNoMatchFine = -58;
constexpr int8_t kNoMatchFine500 = -56;

// Coverage term of the final score over the size figure.
constexpr int16_t kCoverageCurve[6] = {16, 26, 24, 58, 32, 102};

// Spread limits of local alignments by class: rotation, x, y, x + y.
constexpr int16_t kSpreadLimits[3][4] = {{5, 6, 10, 10}, {9, 8, 10, 12}, {12, 10, 18, 24}};

}  // namespace ofm
