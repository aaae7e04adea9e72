#include "corepoint/field.h"
#include "vask/corepoint.h"

namespace {

constexpr int32_t kHalfTurn = 1440;
constexpr int32_t kStep = 360;  // 22.5 degrees

// Pixel column of the zero crossing between blocks c and c + 1 (a >= 0 > b).
// The fraction is (16 a)/(a - b) in sixteenths of a block.
int32_t zeroCrossing(int32_t c, int32_t a, int32_t b, int32_t roundBias) {
    return ((16 * c + 16 * a / (a - b)) * 4 + roundBias) >> 4;
}

}  // namespace

void RefineCorePosition(int16_t** field, int32_t columns, int32_t rows, const CoreCandidates* table, int32_t last,
                        int32_t candidate, int32_t mode, int32_t* x, int32_t* y) {
    const VaskCoreField f(field, columns, rows);
    const CoreCandidates& t = *table;
    const int32_t r = t.row[candidate];
    const int32_t c = t.column[candidate];
    const int32_t a = f.at(r, c);
    const int32_t b = f.at(r, c + 1);
    const int32_t x0 = zeroCrossing(c, a, b, 8);

    if (mode == 2) {
        // The row of the candidate and its table neighbours, weighted by
        // their four-block sums.
        int32_t weighted = 0;
        int32_t weights = 0;
        for (int32_t i = candidate - 1; i <= candidate + 1; ++i) {
            if (i < 0 || i > last) continue;
            weighted += t.fourSum[i] * t.row[i];
            weights += t.fourSum[i];
        }
        *y = (weights > 0 ? 4 * weighted / weights : 4 * r) + 2;
        *x = x0;
        return;
    }

    // Blend the crossing with the one in the row below; the sharper the
    // jumps, the nearer the result stays to the candidate's own crossing.
    const int32_t l = a - b < kHalfTurn ? (a - b) / kStep : 4;
    int32_t m = 4;
    int32_t o = x0;
    const int32_t g = t.jumpColumnBelow[candidate];
    if (g > 0) {
        const int32_t lower = f.at(r + 1, g);
        const int32_t jump = lower - f.at(r + 1, g + 1);
        m = jump > kHalfTurn ? (jump - kHalfTurn) / kStep : 0;
        o = jump > 0 ? zeroCrossing(c, lower, lower - jump, 32) : x0;
    }
    const int32_t w = (m + l) >> 1;
    *x = o + w * (x0 - o) / 4;
    *y = 4 * r - w + 6;
}
