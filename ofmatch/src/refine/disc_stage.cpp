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
    DiscList moved{};
    if (CandidateListAlloc(&moved.centres, kDiscCount) != kOfmOk) return kOfmOutOfMemory;
    // The discs move with the probe, and the canvas points are grouped by them.
    const auto collectByDisc = [&](const OrientationField& canvas, const Pose& pose, int16_t referenceColumns,
                                   PointList* points) {
        MoveDiscsToCanvas(discs, pose, canvas, &moved);
        return CollectDiscPoints(canvas, moved, referenceColumns, points);
    };
    const int32_t status = SearchCandidatePoses(pair, p, candidates, count, collectByDisc, best, stats);
    CandidateListFree(&moved.centres);
    return status;
}

}  // namespace ofm
