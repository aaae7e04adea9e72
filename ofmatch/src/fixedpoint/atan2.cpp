#include <cstdlib>

#include "ofmatch/fixedpoint.h"

namespace {

// round(atan(i/128) 256/pi), i = 0..128: the first octant in turn units.
constexpr int16_t kAtanTable[129] = {
    0,  1,  1,  2,  3,  3,  4,  4,  5,  6,  6,  7,  8,  8,  9,  10, 10, 11, 11, 12, 13, 13, 14, 14, 15, 16,
    16, 17, 18, 18, 19, 19, 20, 21, 21, 22, 22, 23, 24, 24, 25, 25, 26, 26, 27, 28, 28, 29, 29, 30, 30, 31,
    31, 32, 33, 33, 34, 34, 35, 35, 36, 36, 37, 37, 38, 38, 39, 39, 40, 40, 41, 41, 42, 42, 43, 43, 44, 44,
    45, 45, 46, 46, 46, 47, 47, 48, 48, 49, 49, 50, 50, 50, 51, 51, 52, 52, 52, 53, 53, 54, 54, 54, 55, 55,
    56, 56, 56, 57, 57, 57, 58, 58, 59, 59, 59, 60, 60, 60, 61, 61, 61, 62, 62, 62, 63, 63, 63, 64, 64};

}  // namespace

int16_t FixedAtan2(int16_t y, int16_t x) {
    const int32_t ay = std::abs(static_cast<int32_t>(y));
    const int32_t ax = std::abs(static_cast<int32_t>(x));
    int32_t angle;
    if (ay < ax)
        angle = kAtanTable[ay * 128 / ax];
    else if (ay == 0)
        angle = 0;
    else
        angle = 128 - kAtanTable[ax * 128 / ay];
    if (x < 0)
        angle = y < 0 ? angle + 256 : 256 - angle;
    else if (y < 0 && angle != 0)
        angle = 512 - angle;
    return static_cast<int16_t>(angle);
}
