#include <cmath>

#include "verify/match.h"

void vask_fill_match_tables(VaskTables& t) {
    for (int32_t k = 0; k < vaskc::kHypotheses; ++k)
        t.hypotheses[k] = {static_cast<float>(k / 9 - 1) * 6.0f, 1.0f + static_cast<float>((k % 9) / 3 - 1) * 0.1f,
                           1.0f + static_cast<float>(k % 3 - 1) * 0.1f};
    for (int32_t j = 0; j < vaskc::kGridPoints; ++j) {
        t.gridX[j] = 8 + 4 * (j % 5);
        t.gridY[j] = 8 + 4 * (j / 5);
    }
    for (int32_t s = 0; s < vaskc::kShifts; ++s) {
        t.shiftX[s] = s % 7 - 3;
        t.shiftY[s] = s / 7 - 3;
    }
    for (int32_t k = 0; k < vaskc::kHypotheses; ++k) {
        const VaskHypothesis& h = t.hypotheses[k];
        const float a = h.angle * vaskc::kDegToRad, ca = std::cos(a), sa = std::sin(a);
        for (int32_t j = 0; j < vaskc::kGridPoints; ++j) {
            const float x = static_cast<float>(t.gridX[j] - 16), y = static_cast<float>(t.gridY[j] - 16);
            t.dispX[k][j] = h.sx * ca * x + h.sy * sa * y - x;
            t.dispY[k][j] = h.sy * ca * y - h.sx * sa * x - y;
        }
    }
    for (int32_t n = 0; n < vaskc::kSineEntries; ++n) {
        const double a = n * 2.0 * M_PI / 64.0;
        t.sinTab[n] = static_cast<float>(std::sin(a));
        t.cosTab[n] = static_cast<float>(std::cos(a));
    }
}
