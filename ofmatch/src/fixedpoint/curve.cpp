#include "ofmatch/fixedpoint.h"

int16_t InterpolateCurve(int32_t x, const int16_t* points, int32_t n) {
    if (points == nullptr || n < 1) return 0;
    auto px = [points](int32_t i) { return static_cast<int32_t>(points[2 * i]); };
    auto py = [points](int32_t i) { return static_cast<int32_t>(points[2 * i + 1]); };
    if (x <= px(0)) return static_cast<int16_t>(py(0));
    if (x >= px(n - 1)) return static_cast<int16_t>(py(n - 1));
    int32_t i = 1;
    while (px(i) <= x) ++i;
    const int32_t dx = px(i) - px(i - 1);
    return static_cast<int16_t>(py(i - 1) + ((py(i) - py(i - 1)) * (x - px(i - 1)) + dx / 2) / dx);
}

int16_t InterpolateCurveClamped(int32_t x, const int16_t* points, int32_t n) {
    if (points == nullptr || n < 1) return 0;
    if (x < points[0]) x = points[0];
    if (x > points[2 * (n - 1)]) x = points[2 * (n - 1)];
    return InterpolateCurve(x, points, n);
}
