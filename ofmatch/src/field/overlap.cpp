#include "ofmatch/field.h"
#include "ofmatch/fixedpoint.h"
#include "ofmatch/status.h"

namespace {

constexpr int32_t kMinCoveredPerLine = 3;

// First and last index whose count reaches the minimum; (0, -1) when none.
void CoveredSpan(const int32_t* counts, int32_t n, int16_t* first, int16_t* last) {
    *first = 0;
    *last = -1;
    for (int32_t i = 0; i < n; ++i) {
        if (counts[i] < kMinCoveredPerLine) continue;
        if (*last < 0) *first = static_cast<int16_t>(i);
        *last = static_cast<int16_t>(i);
    }
}

}  // namespace

void OverlapCounts(FieldPair pair, const Pose& alignment, int32_t erase, BlockRect* rect, int32_t counts[2]) {
    const OrientationField& a = *pair.reference;
    OrientationField& b = *pair.probe;
    const int32_t sin = FixedSin(alignment.rotation);
    const int32_t cos = FixedCos(alignment.rotation);
    int32_t perColumn[kMaxBlockSide] = {};
    int32_t perRow[kMaxBlockSide] = {};
    counts[0] = 0;
    counts[1] = 0;
    BlockRectSet(rect, 0, 0, -1, -1);
    // Fields are built no larger than the sensors deliver; the line counts
    // are sized for that.
    if (b.columns > kMaxBlockSide || b.rows > kMaxBlockSide) return;
    for (int32_t j = 0; j < b.rows; ++j)
        for (int32_t k = 0; k < b.columns; ++k) {
            uint8_t& angle = b.angles.cells[j * b.columns + k];
            if (angle == 0) continue;
            const int32_t u = k - b.columns / 2;
            const int32_t v = j - b.rows / 2;
            const int32_t x = RoundTrig(cos * u - sin * v) * 4 + alignment.x;
            const int32_t y = RoundTrig(sin * u + cos * v) * 4 + alignment.y;
            const int32_t c = PixelsToBlocks(x) + a.columns / 2;
            const int32_t r = PixelsToBlocks(y) + a.rows / 2;
            const bool covered = c >= 0 && r >= 0 && c < a.columns && r < a.rows && a.angles.cells[r * a.columns + c] != 0;
            if (!covered) {
                ++counts[0];
                continue;
            }
            ++counts[1];
            ++perColumn[k];
            ++perRow[j];
            if (erase) angle = 0;
        }
    CoveredSpan(perColumn, b.columns, &rect->left, &rect->right);
    CoveredSpan(perRow, b.rows, &rect->top, &rect->bottom);
}
