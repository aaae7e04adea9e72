#include "ofmatch/pose.h"

#include "ofmatch/fixedpoint.h"

namespace {

int16_t I16(int32_t v) { return static_cast<int16_t>(v); }

}  // namespace

void PoseClear(Pose* p) { *p = Pose{0, 0, 0}; }

void PoseCopy(Pose* destination, const Pose* source) { *destination = *source; }

Pose PoseAdd(const Pose& a, const Pose& b) {
    return Pose{FoldTurnAngle(a.rotation + b.rotation), I16(a.x + b.x), I16(a.y + b.y)};
}

Pose PoseSubtract(const Pose& a, const Pose& b) {
    return Pose{FoldTurnAngle(a.rotation - b.rotation), I16(a.x - b.x), I16(a.y - b.y)};
}

Pose PoseScale(const Pose& p, int32_t num, int32_t den) {
    const int16_t rotation = FoldTurnAngle(p.rotation);
    if (den <= 0) return Pose{rotation, p.x, p.y};
    return Pose{I16(RoundDivHalfUp(rotation * num, den)), I16(RoundDivHalfUp(p.x * num, den)),
                I16(RoundDivHalfUp(p.y * num, den))};
}

Pose PoseInverse(const Pose& p) {
    const int32_t s = FixedSin(p.rotation);
    const int32_t c = FixedCos(p.rotation);
    return Pose{FoldTurnAngle(-p.rotation), I16(RoundTrig(-s * p.y - c * p.x)), I16(RoundTrig(s * p.x - c * p.y))};
}

Pose PoseCompose(const Pose& a, const Pose& b) {
    const int32_t s = FixedSin(a.rotation);
    const int32_t c = FixedCos(a.rotation);
    return Pose{FoldTurnAngle(a.rotation + b.rotation), I16(a.x + (c * b.x - s * b.y) / kTrigScale),
                I16(a.y + (s * b.x + c * b.y) / kTrigScale)};
}

void PoseApply(const Pose& p, int16_t x, int16_t y, int16_t* outX, int16_t* outY) {
    const int32_t s = FixedSin(p.rotation);
    const int32_t c = FixedCos(p.rotation);
    *outX = I16(RoundTrig(c * x + kTrigScale * p.x - s * y));
    *outY = I16(RoundTrig(s * x + c * y + kTrigScale * p.y));
}

int32_t PoseIsZero(const Pose& p) { return p.rotation == 0 && p.x == 0 && p.y == 0; }
