#include "ofmatch/fixedpoint.h"
#include "ofmatch/register.h"
#include "ofmatch/status.h"
#include "../register/tuning.h"

namespace {

// v / d rounded to nearest with halves away from zero; d positive.

}  // namespace

int32_t ScoreOverlap(const OrientationField* fixed, OrientationField* moving, const int16_t shift[2],
                     const RegistrationParams* params, int32_t* score, int32_t* coverageTerm, int32_t counts[2]) {
    if (EnsureFieldChangeMap(moving) != kOfmOk || EnsureFieldWeightMap(moving) != kOfmOk) return kOfmOutOfMemory;
    const int32_t offsetX = shift[0] - moving->columns / 2 + fixed->columns / 2;
    const int32_t offsetY = shift[1] - moving->rows / 2 + fixed->rows / 2;
    int32_t covered = 0, uncovered = 0, sum = 0, hitWeight = 0, missedWeight = 0;
    for (int32_t r = 0; r < moving->rows; ++r)
        for (int32_t c = 0; c < moving->columns; ++c) {
            const int32_t cell = r * moving->columns + c;
            const uint8_t m = moving->angles.cells[cell];
            if (m == 0) continue;
            const int32_t weight = moving->weightMap.cells[cell];
            const int32_t x = c + offsetX;
            const int32_t y = r + offsetY;
            const uint8_t f = x >= 0 && y >= 0 && x < fixed->columns && y < fixed->rows
                                  ? fixed->angles.cells[y * fixed->columns + x]
                                  : 0;
            if (f == 0) {
                ++uncovered;
                missedWeight += weight;
                continue;
            }
            ++covered;
            sum += params->table.scores[(m - f) & 255];
            hitWeight += weight;
        }
    const int32_t allowance = covered * (4 - params->table.bonus) / 2;
    *score = RoundDivHalfAway(sum + allowance + hitWeight, 8);
    const int32_t curve = InterpolateCurve(params->sizeFigure, ofm::kCoverageCurve, 3);
    *coverageTerm = RoundDivHalfAway(curve * 100 - 5 * RoundDivHalfUp(missedWeight, 8), 100);
    counts[0] = covered;
    counts[1] = uncovered;
    return kOfmOk;
}
