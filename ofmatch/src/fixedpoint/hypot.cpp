#include <cstdlib>

#include "ofmatch/fixedpoint.h"

uint16_t FixedHypot(int16_t a, int16_t b) {
    const uint32_t x = static_cast<uint32_t>(std::abs(static_cast<int32_t>(a)));
    const uint32_t y = static_cast<uint32_t>(std::abs(static_cast<int32_t>(b)));
    const uint32_t square = x * x + y * y;
    if (square == 0) return 0;
    const uint32_t larger = x > y ? x : y;
    const uint32_t smaller = x > y ? y : x;
    uint32_t g = larger + smaller / 2;
    uint32_t next = (g + square / g) >> 1;
    for (int step = 0; step < 3; ++step) {
        const uint32_t diff = next > g ? next - g : g - next;
        if (diff <= 1) break;
        g = next;
        next = (g + square / g) >> 1;
    }
    return static_cast<uint16_t>(next);
}
