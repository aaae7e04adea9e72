#include "landmarks/stages.h"
#include "ofmatch/fixedpoint.h"

namespace ofm {

int32_t SquareMostlyForeground(const OrientationMap& map, int32_t x0, int32_t y0, int32_t size) {
    const int32_t left = FloorBlocks(x0), right = FloorBlocks(x0 + size - 1);
    const int32_t top = FloorBlocks(y0), bottom = FloorBlocks(y0 + size - 1);
    const int32_t span = (right - left + 1) * (bottom - top + 1);
    int32_t missing = 0;
    for (int32_t r = top; r <= bottom; ++r)
        for (int32_t c = left; c <= right; ++c)
            if (r < 0 || c < 0 || r >= map.rows || c >= map.columns || map.cells[r * map.columns + c] == 0) ++missing;
    return missing <= (50 * span + 50) / 100 ? 1 : 0;
}

}  // namespace ofm
