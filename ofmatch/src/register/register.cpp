#include "ofmatch/fixedpoint.h"
#include "ofmatch/refine.h"
#include "ofmatch/register.h"
#include "ofmatch/status.h"
#include "refine/stages.h"
#include "stages.h"
#include "tuning.h"

namespace ofm {

void SetResultPose(const Pose& pose, RegistrationResult* result) {
    result->rotation = pose.rotation;
    result->dxBlocks = FloorBlocks(pose.x);
    result->dyBlocks = FloorBlocks(pose.y);
    result->remainders = static_cast<int16_t>(BlockRemainder(pose.x) + 256 * BlockRemainder(pose.y));
}

}  // namespace ofm

namespace {

using ofm::SearchBest;

// A result without a fine fit: the pose and score found, the foreground
// counts as areas and the overlap given.
void SetCoarseResult(const Pose& pose, int32_t score, const OrientationHistogram& ha, const OrientationHistogram& hb,
                     int32_t overlap, RegistrationResult* result) {
    ofm::SetResultPose(pose, result);
    result->score = score;
    result->referenceArea = static_cast<int16_t>(ha.total);
    result->probeArea = static_cast<int16_t>(hb.total);
    result->overlap = static_cast<int16_t>(overlap);
}

bool Usable(const OrientationField* f) {
    return f != nullptr && f->valid && f->angles.cells != nullptr && f->columns > 0 && f->rows > 0 &&
           f->columns <= kMaxBlockSide && f->rows <= kMaxBlockSide;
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
    ofm::SetCommonParams(*reference, window, ha, hb, &params);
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
    // Fields without discs are moved rigidly and scored like refined ones.
    const DisplacementField rigid{fine.pose, 0, 0, {}, {}, {}, 1};
    SetRigid(fine.pose, displacement);
    if (ofm::ScoreMovedProbe(pair, params, rigid, result) != kOfmOk) {
        result->score = params.table.noMatch;
        return kOfmOutOfMemory;
    }
    return kOfmOk;
}
