#include "ofmatch/status.h"
#include "stages.h"
#include "tuning.h"

namespace ofm {
// The probe canvas cells that can meet the reference rectangle under some
// translation of the window, relative to the canvas centre.
BlockRect ProbeLimit(const RegistrationParams& p) {
    const SearchWindow& w = p.searchWindow;
    BlockRect r = p.aRect;
    BlockRectTranslate(&r, static_cast<int16_t>(-(p.aColumns / 2) - w.centre.x),
                       static_cast<int16_t>(-(p.aRows / 2) - w.centre.y));
    r.left = static_cast<int16_t>(r.left - w.xTolerance);
    r.right = static_cast<int16_t>(r.right + w.xTolerance);
    r.top = static_cast<int16_t>(r.top - w.yTolerance);
    r.bottom = static_cast<int16_t>(r.bottom + w.yTolerance);
    return r;
}

void ResetSearchBest(SearchBest* best) {
    *best = SearchBest{};
    best->score = kSearchStart;
    for (GroupBest& g : best->group) g.score = kSearchStart;
}

int32_t SearchCandidatePoses(FieldPair pair, const RegistrationParams& p, const int16_t* candidates, int32_t count,
                             const CollectPoseCanvas& collect, SearchBest* best, RegistrationStats* stats) {
    // Every rotation's canvas fits in the one of an eighth turn.
    const int16_t probeHalf = static_cast<int16_t>(RigidCanvasSide(BlockRectLargerSide(&p.bRect), 64) / 2 + 1);
    ReferenceCanvas reference;
    if (MakeReferenceCanvas(*pair.reference, p.aRect, probeHalf, &reference) != kOfmOk) return kOfmOutOfMemory;
    const BlockRect limit = ProbeLimit(p);
    OrientationField canvas{};
    PointList points{};
    int32_t status = kOfmOk;
    for (int32_t i = 0; i < count && status == kOfmOk && best->score < kSearchStopScore; ++i)
        for (int32_t sy = 0; sy < p.subBlockStep && status == kOfmOk; ++sy)
            for (int32_t sx = 0; sx < p.subBlockStep && status == kOfmOk; ++sx) {
                if (best->score >= kSearchStopScore) break;
                const Pose pose{candidates[i], static_cast<int16_t>(sx * 4 / p.subBlockStep),
                                static_cast<int16_t>(sy * 4 / p.subBlockStep)};
                const DisplacementField rigid{pose, 0, 0, {}, {}, {}, 1};
                int16_t size = 0;
                status = TransformField(&rigid, &p.bRect, &size, &limit, pair.probe, &canvas);
                if (status != kOfmOk) break;
                ++stats->transforms;
                status = collect(canvas, pose, static_cast<int16_t>(reference.cells.columns), &points);
                if (status != kOfmOk) break;
                SearchTranslations(p, reference, points, pose.rotation, pose.x, pose.y, best, stats);
            }
    PointListFree(&points);
    FreeOrientationField(&canvas);
    FreeReferenceCanvas(&reference);
    return status;
}

int32_t RunStage(FieldPair pair, const RegistrationParams& p, const OrientationHistogram* ha,
                 const OrientationHistogram* hb, SearchBest* best, RegistrationStats* stats) {
    int16_t candidates[kMaxRotationCandidates];
    const int32_t count =
        RotationCandidates(p.searchWindow.centre.rotation, p.searchWindow.rotationTolerance, p.rotationStep, candidates);
    if (p.stage == 1) {
        RankRotationCandidates(*ha, *hb, candidates, count);
        stats->stage1Candidates = count;
    } else {
        stats->stage2Candidates = count;
    }
    ++stats->stagesRun;
    // Without discs every foreground cell of the canvas is one group.
    const auto collectAll = [](const OrientationField& canvas, const Pose&, int16_t referenceColumns,
                               PointList* points) {
        PointListFree(points);
        if (PointListAlloc(points, static_cast<int16_t>(canvas.columns * canvas.rows)) != kOfmOk)
            return int32_t{kOfmOutOfMemory};
        PointListCollectAll(points, &canvas.angles, referenceColumns);
        return int32_t{kOfmOk};
    };
    return SearchCandidatePoses(pair, p, candidates, count, collectAll, best, stats);
}

}  // namespace ofm
