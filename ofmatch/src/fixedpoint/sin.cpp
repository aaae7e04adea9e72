#include "ofmatch/fixedpoint.h"

namespace {

// round(128 sin(k pi/256)), k = 0..128: a quarter turn of the sine.
constexpr int16_t kSinTable[129] = {
    0,   2,   3,   5,   6,   8,   9,   11,  13,  14,  16,  17,  19,  20,  22,  23,  25,  27,  28,  30,  31,  33,
    34,  36,  37,  39,  40,  42,  43,  45,  46,  48,  49,  50,  52,  53,  55,  56,  58,  59,  60,  62,  63,  64,
    66,  67,  68,  70,  71,  72,  74,  75,  76,  78,  79,  80,  81,  82,  84,  85,  86,  87,  88,  89,  91,  92,
    93,  94,  95,  96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 106, 107, 108, 109, 110, 111, 111, 112,
    113, 114, 114, 115, 116, 116, 117, 118, 118, 119, 119, 120, 121, 121, 122, 122, 122, 123, 123, 124, 124, 125,
    125, 125, 126, 126, 126, 126, 127, 127, 127, 127, 127, 128, 128, 128, 128, 128, 128, 128, 128};

}  // namespace

int16_t FixedSin(int32_t angle) {
    // Reducing to 0..511 first makes every argument valid; on the original
    // domain (from -256 upward) the table walk below gives the same values.
    int32_t n = ((angle % kTurnUnits) + kTurnUnits) % kTurnUnits;
    int32_t sign = 1;
    if (n > 256) {
        n -= 256;
        sign = -1;
    }
    if (n > 128) n = 256 - n;
    return static_cast<int16_t>(sign * kSinTable[n]);
}

int16_t FixedCos(int32_t angle) { return FixedSin(angle % kTurnUnits + 128); }
