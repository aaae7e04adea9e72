#include "ofmatch/status.h"
#include "refine/stages.h"

namespace ofm {

int32_t ScoreMovedProbe(FieldPair pair, const RegistrationParams& p, const DisplacementField& displacement,
                        RegistrationResult* result) {
    // Only the part of the moved probe that can meet the reference under
    // the fine window is filled, as in the search.
    const BlockRect limit = ProbeLimit(p);
    OrientationField moved{};
    int16_t size = 0;
    int32_t status = TransformField(&displacement, &p.bRect, &size, &limit, pair.probe, &moved);
    if (status == kOfmOk) status = FinalScore(&moved, pair.reference, &p, displacement.pose, result);
    FreeOrientationField(&moved);
    if (status == kOfmOk) SetResultPose(displacement.pose, result);
    return status == kOfmOk ? kOfmOk : kOfmOutOfMemory;
}

int32_t RefineRegistration(FieldPair pair, const RegistrationParams& p, const SearchBest& best,
                           DisplacementField* displacement, RegistrationResult* result) {
    DiscAlignment groups[kDiscCount];
    for (int16_t i = 0; i < kDiscCount; ++i) groups[i] = DiscAlignment{best.group[i].pose, best.group[i].score, 0, 0};
    const SpreadLimits limits{p.spreadLimits[0], p.spreadLimits[1], p.spreadLimits[2], p.spreadLimits[3]};
    if (RefineDisplacement(pair, best.pose, groups, p.table.bonus, limits, displacement) != kOfmOk)
        SetRigid(best.pose, displacement);
    return ScoreMovedProbe(pair, p, *displacement, result);
}

int32_t FineStageWithDiscs(FieldPair pair, const RegistrationParams& p, DisplacementField* displacement,
                           RegistrationResult* result, RegistrationStats* stats) {
    DisplacementField local{};
    if (displacement == nullptr) {
        if (DisplacementFieldAlloc(&local, pair.probe->columns, pair.probe->rows, 2) != kOfmOk) return kOfmOutOfMemory;
        displacement = &local;
    }
    DiscList discs;
    int32_t status = MakeDiscs(&p.bRect, p.sizeClass, p.is500dpi, &discs);
    SearchBest best;
    ResetSearchBest(&best);
    if (status == kOfmOk) status = RunDiscStage(pair, p, discs, &best, stats);
    if (status == kOfmOk) {
        DiscList* const previous = pair.probe->discs;
        pair.probe->discs = &discs;
        status = RefineRegistration(pair, p, best, displacement, result);
        pair.probe->discs = previous;
    }
    FreeDiscs(&discs);
    DisplacementFieldFree(&local);
    return status;
}

}  // namespace ofm
