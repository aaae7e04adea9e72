#include "landmarks/stages.h"

namespace ofm {

namespace {

constexpr int32_t FloorDiv4(int32_t v) { return v >= 0 ? v / 4 : -((3 - v) / 4); }

}  // namespace

int32_t SquareMostlyForeground(const OrientationMap& map, int32_t x0, int32_t y0, int32_t size) {
    const int32_t left = FloorDiv4(x0), right = FloorDiv4(x0 + size - 1);
    const int32_t top = FloorDiv4(y0), bottom = FloorDiv4(y0 + size - 1);
    const int32_t span = (right - left + 1) * (bottom - top + 1);
    int32_t missing = 0;
    for (int32_t r = top; r <= bottom; ++r)
        for (int32_t c = left; c <= right; ++c)
            if (r < 0 || c < 0 || r >= map.rows || c >= map.columns || map.cells[r * map.columns + c] == 0) ++missing;
    return missing <= (50 * span + 50) / 100 ? 1 : 0;
}

}  // namespace ofm
