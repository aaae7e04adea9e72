#include "ofmatch/coreangles.h"

#include "ofmatch/orientation.h"

namespace {

// Map angle (256 per half turn) to 1/16 degree, folded into about -90..+90
// degrees. The shift is arithmetic, so negative values round downward.
int16_t CoreAngle(int32_t a) {
    if (a <= 128) return static_cast<int16_t>((a * 360 + 16) >> 5);
    return static_cast<int16_t>(((a - 256) * 360 + 15) >> 5);
}

}  // namespace

void OrientationToCoreAngles(const int16_t* marks, const int16_t* angles, int16_t* field, int16_t columns,
                             int16_t rows) {
    for (int32_t r = 1; r < rows - 1; ++r)
        for (int32_t c = 1; c < columns - 1; ++c) {
            const int32_t cell = r * columns + c;
            field[cell] = marks[cell] < 0 ? kCoreAngleBackground : CoreAngle(angles[cell] & 0xFF);
        }
}
