#include <cstdlib>

#include "ofmatch/fixedpoint.h"
#include "orientation/stages.h"
#include "orientation/tuning.h"

namespace ofm {

namespace {

int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }

int16_t BlockAngle(const BlockMoments& m) {
    const int32_t num = 2 * m.gxy;
    const int32_t den = m.gyy - m.gxx;
    const int32_t s = Max(std::abs(num), std::abs(den)) / 255 + 1;
    const int32_t y = RoundDivHalfUp(num, s);
    const int32_t x = RoundDivHalfUp(den, s);
    return static_cast<int16_t>(FixedAtan2(static_cast<int16_t>(y), static_cast<int16_t>(x)) / 2);
}

uint16_t BlockEnergy(const BlockMoments& m) {
    if (m.n <= 0) return 0;
    const int32_t energy = (m.gxx + m.gyy) / (kEnergyDivisor * m.n);
    return static_cast<uint16_t>(energy < kEnergyCeiling ? energy : kEnergySaturated);
}

// Share of the gradient energy across the block's direction against along it.
int16_t BlockCoherence(const BlockMoments& m, int16_t angle) {
    const int64_t c = FixedCos(angle);
    const int64_t sn = FixedSin(angle);
    const int64_t t = angle <= 128 ? c : -c;
    const int64_t u = angle <= 128 ? -sn : sn;
    const int32_t s2 = Max(std::abs(m.gxx), std::abs(m.gyy)) / 4095 + 1;
    const int64_t gxx = m.gxx / s2;
    const int64_t gyy = m.gyy / s2;
    const int64_t gxy = m.gxy / s2;
    int64_t p = t * t * gxx + u * u * gyy + 2 * u * t * gxy;
    if (p < 0) p = 0;
    int64_t q = u * u * gxx + t * t * gyy - 2 * u * t * gxy;
    int64_t r = (gxx + gyy) * 16384;
    const int64_t s3 = q / 65535 + 1;
    p /= s3;
    q /= s3;
    r /= s3;
    const int64_t coherence = (q - p) * 960 / (10 * r + 1);
    return static_cast<int16_t>(coherence < kCoherenceCeiling ? coherence : kCoherenceCeiling);
}

}  // namespace

BlockFigures ComputeBlockFigures(const BlockMoments& m) {
    BlockFigures f;
    f.angle = BlockAngle(m);
    f.energy = BlockEnergy(m);
    f.coherence = BlockCoherence(m, f.angle);
    return f;
}

}  // namespace ofm
