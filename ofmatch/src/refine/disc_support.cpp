#include "ofmatch/field.h"
#include "ofmatch/fixedpoint.h"
#include "ofmatch/refine.h"
#include "refine/tuning.h"

void MeasureDiscSupport(const OrientationField* reference, const OrientationField* probe, const ShortMap* labels,
                        int16_t group, const Pose& global, int32_t* covered, int32_t* weight) {
    const OrientationField& a = *reference;
    const OrientationField& b = *probe;
    const int32_t sin = FixedSin(global.rotation), cos = FixedCos(global.rotation);
    *covered = 0;
    *weight = 0;
    for (int32_t j = 0; j < b.rows; ++j)
        for (int32_t k = 0; k < b.columns; ++k) {
            const int32_t i = j * b.columns + k;
            if (b.angles.cells[i] == 0 || labels->cells[i] != group) continue;
            const int32_t u = k - b.columns / 2, v = j - b.rows / 2;
            const int32_t c = PixelsToBlocks(RoundTrig(cos * u - sin * v) * 4 + global.x) + a.columns / 2;
            const int32_t r = PixelsToBlocks(RoundTrig(sin * u + cos * v) * 4 + global.y) + a.rows / 2;
            if (c < 0 || r < 0 || c >= a.columns || r >= a.rows || a.angles.cells[r * a.columns + c] == 0) continue;
            ++*covered;
            *weight += a.weightMap.cells[r * a.columns + c];
        }
}

void WeighDiscGroup(int32_t covered, int32_t weight, int32_t bonus, const Pose& global, DiscAlignment* group) {
    group->covered = covered;
    group->total += RoundDivHalfUp(covered * (4 - bonus) / 2 + weight, 8);
    if (covered >= ofm::kFullySupportedPoints) {
        group->usable = 1;
        return;
    }
    group->usable = covered >= ofm::kPartlySupportedPoints && group->total >= ofm::kPartlySupportedTotal;
    if (!group->usable) return;
    const int32_t trust = InterpolateCurve(group->total, ofm::kTrustCurve, 2);
    const Pose offset = PoseSubtract(group->pose, global);
    group->pose = PoseAdd(global, PoseScale(offset, trust, 100));
}
