#include "ofmatch/calibrate.h"

#include <algorithm>

#include "calibrate/tables.h"

int32_t EvaluateCurve(const int32_t* points, int32_t n, int32_t x) {
    if (n < 1) return 0;
    if (n < 2 || x <= points[0]) return points[1];
    int32_t i = 0;
    while (i < n - 2 && x >= points[2 * (i + 1)]) ++i;
    const int64_t x0 = points[2 * i], y0 = points[2 * i + 1];
    const int64_t x1 = points[2 * i + 2], y1 = points[2 * i + 3];
    if (x1 == x0) return static_cast<int32_t>(y1);
    // 64 bits inside, so a far extrapolation cannot overflow the product.
    const int64_t y = y0 + ((x - x0) * (y1 - y0) + (x1 - x0) / 2) / (x1 - x0);
    return static_cast<int32_t>(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX));
}

int32_t CalibrationCurveSelector(int32_t is500dpi, int32_t width, int32_t border) {
    if (is500dpi) return 0;
    return width - 2 * border > 128 ? 1 : 2;
}

int32_t CalibrateOrientationScore(int32_t is500dpi, int32_t selector, int32_t x) {
    const int32_t curve = is500dpi ? 0 : selector == 2 ? 2 : 1;
    return EvaluateCurve(ofm::kOrientationCurves[curve], kCurvePoints, x);
}

int32_t CalibrateLandmarkScore(int32_t is500dpi, int32_t correlation, int32_t quality) {
    const int32_t q = std::max(std::min(quality, ofm::kHighestQuality), ofm::kLowestQuality);
    const int32_t column = (q - ofm::kLowestQuality) / 10;
    const int32_t f = (q - ofm::kLowestQuality) % 10;
    const auto& table = is500dpi ? ofm::kLandmarkTable500 : ofm::kLandmarkTable;
    int32_t curve[2 * kCurvePoints];
    for (int32_t row = 0; row < kCurvePoints; ++row) {
        const int16_t* y = table[row];
        curve[2 * row] = ofm::kCorrelationPoints[row];
        curve[2 * row + 1] =
            column == ofm::kQualityColumns - 1 ? y[column] : (y[column] * (10 - f) + y[column + 1] * f) / 10;
    }
    return EvaluateCurve(curve, kCurvePoints, correlation);
}
