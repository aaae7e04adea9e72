#pragma once
// Thresholds of the core-point search, in 1/16 degree unless stated.
#include <cstdint>

namespace vaskc {

constexpr int32_t kInitialMaxSum = 160;
constexpr int32_t kInitialMaxContrast = 80;
constexpr int32_t kFieldMargin = 3;  // candidates lie 3 blocks inside the field

// Candidate scan.
constexpr int32_t kMinFourSum = 720;
constexpr int32_t kMaxCentreSum = 1776;
constexpr int32_t kMinPatternScore = 8;
constexpr int32_t kStrongMinBelow = 1215;  // D
constexpr int32_t kStrongDiffBelow = 1167;
constexpr int32_t kStrongMaxBelow = 2815;  // Em

// Regularity test.
constexpr int32_t kSteepAngle = 1215;
constexpr int32_t kFlatAngle = 113;
constexpr int32_t kNoChange = 9999;
constexpr int32_t kMaxSteepBlocks = 1;      // j
constexpr int32_t kMaxMeanChangeSum = 744;  // t + E
constexpr int32_t kMaxMeanChange = 606;     // t, E
constexpr int32_t kMaxOutOfFan = 2;         // k
constexpr int32_t kMaxFlatRun = 3;          // n
constexpr int32_t kFlatRunWithChange = 2;
constexpr int32_t kChangeWithFlatRun = 336;

// Selection.
constexpr int32_t kRunMaxFourSum = 2880;
constexpr int32_t kRunMinBelow = 800;
constexpr int32_t kRunMaxBelow = 1600;
constexpr int32_t kSteepBelowAngle = 1199;
constexpr int32_t kMaxSteepBelow = 3;
constexpr int32_t kFallbackDiffBelow = 576;
constexpr int32_t kFallbackMinRow = 15;
constexpr int32_t kFallbackLowAngle = 799;
constexpr int32_t kFallbackHighAngle = 1584;

}  // namespace vaskc
