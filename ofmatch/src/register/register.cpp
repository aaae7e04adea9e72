#include "ofmatch/refine.h"
#include "ofmatch/register.h"
#include "ofmatch/status.h"
#include "blocks.h"
#include "refine/stages.h"
#include "stages.h"
#include "tuning.h"

namespace {

using ofm::FloorBlocks;
using ofm::SearchBest;

void SetPose(const Pose& pose, RegistrationResult* result) {
    result->rotation = pose.rotation;
    result->dxBlocks = FloorBlocks(pose.x);
    result->dyBlocks = FloorBlocks(pose.y);
    result->remainders = static_cast<int16_t>((pose.x - 4 * result->dxBlocks) + 256 * (pose.y - 4 * result->dyBlocks));
}

// A result without a fine fit: the pose and score found, the foreground
// counts as areas and the overlap given.
void SetCoarseResult(const Pose& pose, int32_t score, const OrientationHistogram& ha, const OrientationHistogram& hb,
                     int32_t overlap, RegistrationResult* result) {
    SetPose(pose, result);
    result->score = score;
    result->referenceArea = static_cast<int16_t>(ha.total);
    result->probeArea = static_cast<int16_t>(hb.total);
    result->overlap = static_cast<int16_t>(overlap);
}

bool Usable(const OrientationField* f) {
    return f != nullptr && f->valid && f->angles.cells != nullptr && f->columns > 0 && f->rows > 0 &&
           f->columns <= kMaxBlockSide && f->rows <= kMaxBlockSide;
}

// The probe moved rigidly by the fine pose and scored both ways.
int32_t ScoreFinePose(FieldPair pair, const RegistrationParams& p, const Pose& pose, RegistrationResult* result) {
    const DisplacementField rigid{pose, 0, 0, {}, {}, {}, 1};
    const BlockRect limit = ofm::ProbeLimit(p);
    OrientationField moved{};
    int16_t size = 0;
    int32_t status = TransformField(&rigid, &p.bRect, &size, PoseIsZero(pose) ? nullptr : &limit, pair.probe, &moved);
    if (status == kOfmOk) status = FinalScore(&moved, pair.reference, &p, pose, result);
    FreeOrientationField(&moved);
    if (status == kOfmOk) SetPose(pose, result);
    return status;
}

}  // namespace

int32_t RegisterOrientationFields(OrientationField* reference, OrientationField* probe, const SearchWindow* window,
                                  RegistrationResult* result, DisplacementField* displacement,
                                  RegistrationStats* stats) {
    RegistrationStats ignored{};
    if (stats == nullptr) stats = &ignored;
    *stats = RegistrationStats{};
    *result = RegistrationResult{};
    result->score = ofm::kNoMatchBaseline;
    if (!Usable(reference) || !Usable(probe)) return kOfmBadGeometry;
    OrientationHistogram ha, hb;
    if (ComputeOrientationHistogram(reference, &ha) != kOfmOk || ComputeOrientationHistogram(probe, &hb) != kOfmOk)
        return kOfmOutOfMemory;
    const FieldPair pair{reference, probe};

    RegistrationParams params;
    ofm::SetCommonParams(*reference, *probe, window, ha, hb, &params);
    ofm::SetCoarseParams(*reference, *probe, &params);
    if (!ofm::WithinReach(params)) {
        // Fields that cannot meet at the window centre: not a failure, just
        // no fit.
        SetCoarseResult(params.callerWindow.centre, 0, ha, hb, 0, result);
        SetRigid(params.callerWindow.centre, displacement);
        return kOfmOk;
    }
    SearchBest coarse;
    ofm::ResetSearchBest(&coarse);
    if (ofm::RunStage(pair, params, &ha, &hb, &coarse, stats) != kOfmOk) return kOfmOutOfMemory;
    int32_t counts[2];
    BlockRect overlapRect;
    OverlapCounts(pair, coarse.pose, 0, &overlapRect, counts);
    if (coarse.score < ofm::kFineStageMinimum) {
        SetCoarseResult(coarse.pose, coarse.score, ha, hb, counts[1], result);
        SetRigid(coarse.pose, displacement);
        return kOfmOk;
    }

    const int32_t coarseUnconstrained = params.unconstrained;
    ofm::SetFineParams(*reference, *probe, coarse.pose, coarseUnconstrained, &overlapRect, &params);
    // Fields at 250 dpi are fitted disc by disc and refined into a
    // displacement field; 500-dpi fields, and a grouped stage that ran out of
    // memory, take the rigid fine stage.
    if (params.useDiscs && ofm::FineStageWithDiscs(pair, params, displacement, result, stats) == kOfmOk)
        return kOfmOk;
    SearchBest fine;
    ofm::ResetSearchBest(&fine);
    if (ofm::RunStage(pair, params, nullptr, nullptr, &fine, stats) != kOfmOk) {
        result->score = params.table.noMatch;
        return kOfmOutOfMemory;
    }
    SetRigid(fine.pose, displacement);
    if (ScoreFinePose(pair, params, fine.pose, result) != kOfmOk) {
        result->score = params.table.noMatch;
        return kOfmOutOfMemory;
    }
    return kOfmOk;
}
