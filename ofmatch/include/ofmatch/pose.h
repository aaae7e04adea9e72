#pragma once
// Rigid transforms: a rotation in turn angles and a translation in pixels.
// Rotations are folded into -255..256 after every operation.
#include <cstdint>

struct Pose {
    int16_t rotation;
    int16_t x;
    int16_t y;
};

void PoseClear(Pose* p);
void PoseCopy(Pose* destination, const Pose* source);
Pose PoseAdd(const Pose& a, const Pose& b);
Pose PoseSubtract(const Pose& a, const Pose& b);
// Rotation, x and y each become value x num / den rounded halves upward;
// den must be positive (otherwise the pose is returned folded only).
Pose PoseScale(const Pose& p, int32_t num, int32_t den);
Pose PoseInverse(const Pose& p);
// a after b: rotation a.r + b.r, translation a.t + R(a.r) b.t (truncating).
Pose PoseCompose(const Pose& a, const Pose& b);
void PoseApply(const Pose& p, int16_t x, int16_t y, int16_t* outX, int16_t* outY);
int32_t PoseIsZero(const Pose& p);
