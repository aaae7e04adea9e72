#pragma once
// Integer arithmetic of the orientation-field matcher.
//
// Angle units used throughout the library:
//  - map angle: 0..255 over half a turn (in an orientation map 0 means
//    background, so a direction that computes to 0 is stored as 1);
//  - turn angle: 512 units per full turn (128 = 90 degrees), the argument of
//    FixedSin and FixedCos and the rotation of every alignment;
//  - sines and cosines are scaled by 128.
// A turn unit and a map unit stand for the same angle, so a rotation of r
// turn units shifts map angles by r.
#include <cstdint>

constexpr int32_t kTrigScale = 128;
constexpr int32_t kTurnUnits = 512;

// v / d rounded to nearest with halves upward (toward plus infinity), both
// divisions truncating: (v + d/2)/d for v >= 0, (v - (d-1)/2)/d for v < 0.
// d must be positive.
constexpr int32_t RoundDivHalfUp(int32_t v, int32_t d) {
    return v >= 0 ? (v + d / 2) / d : (v - (d - 1) / 2) / d;
}
constexpr int64_t RoundDivHalfUp64(int64_t v, int64_t d) {
    return v >= 0 ? (v + d / 2) / d : (v - (d - 1) / 2) / d;
}
// v / d rounded to nearest with halves away from zero; d must be positive.
constexpr int32_t RoundDivHalfAway(int32_t v, int32_t d) { return v >= 0 ? (v + d / 2) / d : -((-v + d / 2) / d); }
// Floor of v / d; d must be positive.
constexpr int32_t FloorDiv(int32_t v, int32_t d) { return v >= 0 ? v / d : -((-v + d - 1) / d); }

// Pixel positions and translations in blocks of 4 x 4 pixels: the nearest
// block (halves upward), the whole blocks below (floor) and the pixels left
// over (0..3).
constexpr int32_t kBlockPixels = 4;
constexpr int32_t PixelsToBlocks(int32_t v) { return RoundDivHalfUp(v, kBlockPixels); }
constexpr int16_t FloorBlocks(int32_t v) { return static_cast<int16_t>(FloorDiv(v, kBlockPixels)); }
constexpr int32_t BlockRemainder(int32_t v) { return v - kBlockPixels * FloorBlocks(v); }

// A product with a sine or cosine brought back to the original scale.
constexpr int32_t RoundTrig(int32_t v) { return RoundDivHalfUp(v, kTrigScale); }

// A difference of turn angles folded into -255..256.
constexpr int16_t FoldTurnAngle(int32_t a) {
    int32_t r = ((a % kTurnUnits) + kTurnUnits) % kTurnUnits;
    return static_cast<int16_t>(r > 256 ? r - kTurnUnits : r);
}

// Sine and cosine of a turn angle, scaled by 128 (-128..128). Any argument
// is valid: it is reduced modulo a full turn first.
int16_t FixedSin(int32_t angle);
int16_t FixedCos(int32_t angle);

// Direction of the vector (x, y) as a turn angle 0..511; (0, 0) gives 0.
int16_t FixedAtan2(int16_t y, int16_t x);

// Length of (a, b), rounded down after at most three refinement steps of a
// Newton iteration. The square is kept in 32 bits, so every 16-bit vector
// is accepted; below a length of 256 this is the 16-bit original exactly.
uint16_t FixedHypot(int16_t a, int16_t b);

// Floor of the square root, at most 511 (nine bitwise steps). Negative
// arguments give 0.
int16_t IntSqrt(int32_t n);

// Piecewise-linear value of a curve of n (x, y) pairs sorted by x, stored as
// x0, y0, x1, y1, ...; ends are clamped. n below 1 gives 0.
int16_t InterpolateCurve(int32_t x, const int16_t* points, int32_t n);
// Clamps x to the first and last x before the lookup (same result).
int16_t InterpolateCurveClamped(int32_t x, const int16_t* points, int32_t n);
