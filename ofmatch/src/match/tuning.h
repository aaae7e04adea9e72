#pragma once
// Tunable constants of view matching, in one place.
#include <cstdint>

namespace ofm {

// The displacement field covers the probe field and this many blocks
// around it.
constexpr int16_t kDisplacementMargin = 2;

// Raised registration score below which an unconstrained 500-dpi match
// does not look for landmarks.
constexpr int32_t kLandmarkSearchMinimum = 75;

// The window stored views of one finger are aligned in (pixels, turn units).
constexpr int16_t kViewRotationTolerance = 30;
constexpr int16_t kViewXTolerance = 88;
constexpr int16_t kViewYTolerance = 96;

// Pose tolerances recorded with every view alignment.
constexpr int16_t kAlignmentTolerance = 3;

}  // namespace ofm
