#include "ofmatch/status.h"
#include "refine/stages.h"
#include "register/tuning.h"

namespace ofm {

namespace {

// The canvas points grouped by the moved discs.
int32_t CollectDiscPoints(const OrientationField& canvas, const DiscList& moved, int16_t stride, PointList* points) {
    ShortMap labels;
    if (ShortMapAlloc(&labels, static_cast<uint16_t>(canvas.rows), static_cast<uint16_t>(canvas.columns)) != kOfmOk)
        return kOfmOutOfMemory;
    LabelDiscs(&moved, &labels);
    PointListFree(points);
    int32_t status = PointListAlloc(points, static_cast<int16_t>(canvas.columns * canvas.rows));
    if (status == kOfmOk) status = PointListCollectGroups(points, &labels, &canvas.angles, stride, kDiscCount + 1);
    ShortMapFree(&labels);
    return status == kOfmOk ? kOfmOk : kOfmOutOfMemory;
}

}  // namespace

void MoveDiscsToCanvas(const DiscList& discs, const Pose& pose, const OrientationField& canvas, DiscList* moved) {
    const int16_t mx = static_cast<int16_t>(canvas.columns / 2), my = static_cast<int16_t>(canvas.rows / 2);
    moved->radius = discs.radius;
    moved->spacing = discs.spacing;
    moved->radiusFigure = discs.radiusFigure;
    moved->centreX = mx;
    moved->centreY = my;
    moved->centres.count = discs.centres.count;
    for (int16_t i = 0; i < discs.centres.count; ++i) {
        int16_t x = 0, y = 0;
        MoveDiscCentre(pose, discs.centreX, discs.centreY, discs.centres.items[i].index, discs.centres.items[i].score,
                       &x, &y);
        moved->centres.items[i] =
            CandidatePair{static_cast<int16_t>(x - discs.centreX + mx), static_cast<int16_t>(y - discs.centreY + my)};
    }
}

int32_t RunDiscStage(FieldPair pair, const RegistrationParams& p, const DiscList& discs, SearchBest* best,
                     RegistrationStats* stats) {
    int16_t candidates[kMaxRotationCandidates];
    const int32_t count =
        RotationCandidates(p.searchWindow.centre.rotation, p.searchWindow.rotationTolerance, p.rotationStep, candidates);
    stats->stage2Candidates = count;
    ++stats->stagesRun;
    const int16_t probeHalf = static_cast<int16_t>(RigidCanvasSide(BlockRectLargerSide(&p.bRect), 64) / 2 + 1);
    ReferenceCanvas reference;
    if (MakeReferenceCanvas(*pair.reference, p.aRect, probeHalf, &reference) != kOfmOk) return kOfmOutOfMemory;
    DiscList moved{};
    if (CandidateListAlloc(&moved.centres, kDiscCount) != kOfmOk) {
        FreeReferenceCanvas(&reference);
        return kOfmOutOfMemory;
    }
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
                MoveDiscsToCanvas(discs, pose, canvas, &moved);
                status = CollectDiscPoints(canvas, moved, static_cast<int16_t>(reference.cells.columns), &points);
                if (status != kOfmOk) break;
                SearchTranslations(p, reference, points, pose.rotation, pose.x, pose.y, best, stats);
            }
    PointListFree(&points);
    FreeOrientationField(&canvas);
    CandidateListFree(&moved.centres);
    FreeReferenceCanvas(&reference);
    return status;
}

}  // namespace ofm
