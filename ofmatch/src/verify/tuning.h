#pragma once
// Tunable constants of landmark verification, in one place.
#include <cstdint>

namespace ofm {

// The probe is stretched like the enrolled image.
constexpr int32_t kProbeStretchWindow = 64;
constexpr int32_t kProbeStretchLoMax = 255;
constexpr int32_t kProbeStretchHiMin = 0;

// A landmark is looked for only where this square around its predicted
// position is mostly foreground.
constexpr int32_t kCoverageSquare = 28;

// Rotations tried: the registered one +- 6 in steps of 2; the cut patch
// shrinks as the rotation moves away, so that the corners the rotation
// brings in stay out of the slide range.
constexpr int32_t kRotationSpan = 6;
constexpr int32_t kRotationStep = 2;
constexpr int32_t kLargestPatch = 28;

// Rotated patches are stretched over their whole size, with limits that
// keep a patch of one tone from being stretched to full contrast.
constexpr int32_t kPatchStretchLoMax = 96;
constexpr int32_t kPatchStretchHiMin = 144;

// A placement is scored only with more bright and more dark stored pixels
// than this.
constexpr int32_t kMinToneCount = 20;

// Calibrated landmark scores are stored less this offset.
constexpr int32_t kCalibratedOffset = 7;

}  // namespace ofm
