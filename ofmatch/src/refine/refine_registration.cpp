#include "ofmatch/status.h"
#include "refine/stages.h"
#include "register/blocks.h"

namespace ofm {

namespace {

void SetPose(const Pose& pose, RegistrationResult* result) {
    result->rotation = pose.rotation;
    result->dxBlocks = FloorBlocks(pose.x);
    result->dyBlocks = FloorBlocks(pose.y);
    result->remainders = static_cast<int16_t>(BlockRemainder(pose.x) + 256 * BlockRemainder(pose.y));
}

}  // namespace

int32_t ScoreMovedProbe(FieldPair pair, const RegistrationParams& p, const DisplacementField& displacement,
                        RegistrationResult* result) {
    // Only the part of the moved probe that can meet the reference under
    // the fine window is filled.
    const SearchWindow& w = p.searchWindow;
    BlockRect limit = p.aRect;
    BlockRectTranslate(&limit, static_cast<int16_t>(-(p.aColumns / 2) - w.centre.x),
                       static_cast<int16_t>(-(p.aRows / 2) - w.centre.y));
    BlockRectGrow(&limit, static_cast<int16_t>(w.xTolerance > w.yTolerance ? w.xTolerance : w.yTolerance));
    const bool still = displacement.rigid && PoseIsZero(displacement.pose);
    OrientationField moved{};
    int16_t size = 0;
    int32_t status = TransformField(&displacement, &p.bRect, &size, still ? nullptr : &limit, pair.probe, &moved);
    if (status == kOfmOk) status = FinalScore(&moved, pair.reference, &p, displacement.pose, result);
    FreeOrientationField(&moved);
    if (status == kOfmOk) SetPose(displacement.pose, result);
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
