#include "ofmatch/field.h"
#include "ofmatch/refine.h"
#include "ofmatch/status.h"

namespace {

// Group indices by total, highest first (exchange sort: equal totals keep
// the lower disc index first).
void OrderByTotal(const DiscAlignment groups[kDiscCount], int16_t order[kDiscCount]) {
    for (int16_t i = 0; i < kDiscCount; ++i) order[i] = i;
    for (int32_t i = 0; i < kDiscCount; ++i)
        for (int32_t j = i + 1; j < kDiscCount; ++j)
            if (groups[order[j]].total > groups[order[i]].total) {
                const int16_t t = order[i];
                order[i] = order[j];
                order[j] = t;
            }
}

int32_t WeighGroups(FieldPair pair, const Pose& global, DiscAlignment groups[kDiscCount], int32_t bonus) {
    OrientationField& probe = *pair.probe;
    if (EnsureFieldChangeMap(pair.reference) != kOfmOk || EnsureFieldWeightMap(pair.reference) != kOfmOk)
        return kOfmOutOfMemory;
    ShortMap labels;
    if (ShortMapAlloc(&labels, static_cast<uint16_t>(probe.rows), static_cast<uint16_t>(probe.columns)) != kOfmOk)
        return kOfmOutOfMemory;
    LabelDiscs(probe.discs, &labels);
    for (int16_t i = 0; i < kDiscCount; ++i) {
        int32_t covered = 0, weight = 0;
        MeasureDiscSupport(pair.reference, &probe, &labels, i, global, &covered, &weight);
        WeighDiscGroup(covered, weight, bonus, global, &groups[i]);
    }
    ShortMapFree(&labels);
    return kOfmOk;
}

void MakeConsistent(DiscAlignment groups[kDiscCount], const SpreadLimits& limits) {
    int16_t order[kDiscCount];
    OrderByTotal(groups, order);
    ConsistencyTracker tracker;
    StartTracker(limits, &tracker);
    for (const int16_t i : order)
        if (groups[i].usable) AdmitPose(&tracker, &groups[i].pose);
}

}  // namespace

int32_t RefineDisplacement(FieldPair pair, const Pose& global, DiscAlignment groups[kDiscCount], int32_t bonus,
                           const SpreadLimits& limits, DisplacementField* displacement) {
    SetRigid(global, displacement);
    if (pair.probe->discs == nullptr || pair.probe->discs->centres.count != kDiscCount) return kOfmOk;
    if (displacement->rotation.cells == nullptr) return kOfmOutOfMemory;
    if (WeighGroups(pair, global, groups, bonus) != kOfmOk) return kOfmOutOfMemory;
    MakeConsistent(groups, limits);
    SpreadCorrections(pair.probe->discs, groups, global, displacement);
    return kOfmOk;
}
