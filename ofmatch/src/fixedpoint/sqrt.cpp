#include "ofmatch/fixedpoint.h"

int16_t IntSqrt(int32_t n) {
    if (n <= 0) return 0;
    int32_t root = 0;
    for (int32_t bit = 256; bit > 0; bit >>= 1) {
        const int32_t trial = root + bit;
        if (trial * trial <= n) root = trial;
    }
    return static_cast<int16_t>(root);
}
