#pragma once
// Score calibration: raw registration scores and landmark correlations are
// mapped onto one common scale before a match adds them up.
#include <cstdint>

constexpr int32_t kCurvePoints = 13;

// Piecewise-linear value of n (x, y) points in ascending x, stored as
// x0, y0, x1, y1, ...: the first y at or below the first x, and beyond the
// last point the last segment is extrapolated (unlike InterpolateCurve,
// which clamps). Each segment rounds to nearest, the division truncating.
// n below 2 gives the first y (0 without points).
int32_t EvaluateCurve(const int32_t* points, int32_t n, int32_t x);

// Which orientation curve a match uses: 0 for 500-dpi images, 1 when the
// inner width (width - 2 x border) exceeds 128, else 2.
int32_t CalibrationCurveSelector(int32_t is500dpi, int32_t width, int32_t border);

// The orientation curve at x (registration score + 150, or the raw score of
// a constrained search). 500-dpi images use their own curve; otherwise
// selector 2 picks the small-sensor curve and any other selector the
// wide-sensor one.
int32_t CalibrateOrientationScore(int32_t is500dpi, int32_t selector, int32_t x);

// A landmark's best patch correlation (0..65025) on the scale of the
// orientation scores, by the landmark's stored quality (read as 40..100,
// interpolated between the columns of 10 percent, rounding down).
int32_t CalibrateLandmarkScore(int32_t is500dpi, int32_t correlation, int32_t quality);
