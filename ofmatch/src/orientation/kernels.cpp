#include "ofmatch/fixedpoint.h"
#include "orientation/stages.h"
#include "orientation/tuning.h"

namespace ofm {

namespace {

int32_t ClampStrength(int32_t k) { return k < 0 ? 0 : (k > kMaxStrength ? kMaxStrength : k); }

}  // namespace

// Outer product of the three-tap kernels along the rows (strength along)
// and along the columns (strength across).
Kernel3 OrientedKernel(int32_t along, int32_t across) {
    const int32_t ax = kTapA[ClampStrength(along)];
    const int32_t bx = kTapB[ClampStrength(along)];
    const int32_t ay = kTapA[ClampStrength(across)];
    const int32_t by = kTapB[ClampStrength(across)];
    return Kernel3{ax * ay, bx * ay, bx * by, bx * by, ax * by};
}

Kernel3 IsotropicKernel(int32_t strength) {
    const int32_t a = kTapA[ClampStrength(strength)];
    const int32_t b = kTapB[ClampStrength(strength)];
    return Kernel3{a * a, a * b, b * b, b * b, a * b};
}

// The pair coefficients sit on a ring (anti-diagonal, horizontal, diagonal,
// vertical), a quarter of a half turn (64 map units) apart; a rotation
// interpolates between neighbouring ring positions.
Kernel3 RotateKernel(const Kernel3& k, int32_t mapAngle) {
    const int32_t a = ((mapAngle % 256) + 256) % 256;
    const int32_t ring[4] = {k.antiDiagonal, k.horizontal, k.diagonal, k.vertical};
    const int32_t s = 3 - a / 64;
    const int32_t r = a % 64;
    int32_t rotated[4];
    for (int32_t p = 0; p < 4; ++p)
        rotated[p] = RoundDivHalfUp(r * ring[(s + p) % 4] + (64 - r) * ring[(s + p + 1) % 4], 64);
    return Kernel3{k.centre, rotated[1], rotated[2], rotated[0], rotated[3]};
}

}  // namespace ofm
