#include <cstring>

#include "graph.h"
#include "ofmatch/allocate.h"
#include "ofmatch/blobs.h"
#include "ofmatch/calibrate.h"
#include "ofmatch/config.h"
#include "ofmatch/match.h"
#include "ofmatch/pose.h"
#include "ofmatch/status.h"
#include "ofmatch/verify.h"
#include "walk.h"

namespace ofm {

namespace {

Pose PoseOf(const AlignmentRecord& a) { return Pose{a.rotation, a.dx, a.dy}; }

void SetPose(AlignmentRecord* a, const Pose& p) {
    a->rotation = p.rotation;
    a->dx = p.x;
    a->dy = p.y;
}

// (a + b) x 2/3, rounded to nearest.
int16_t GrownTolerance(int16_t a, int16_t b) { return static_cast<int16_t>((2 * (a + b) + 1) / 3); }

// The pair record read from w towards its neighbour: the pose of w in the
// neighbour's frame.
Pose PairFromNeighbour(const ViewPairRecord& pair, int16_t w) {
    const Pose p = PoseOf(pair.alignment);
    return pair.viewA == w ? PoseInverse(p) : p;
}

// The candidate between the stored probe (slot a) and view u as P's
// alignment to u; false when there is none.
bool CandidateAlignment(const CompositeTemplate* t, int16_t a, int16_t u, AlignmentRecord* out) {
    for (int16_t i = 0; i < t->candidates.count; ++i) {
        const ViewPairRecord* c = t->candidates.slots[i];
        if (c == nullptr) continue;
        if (c->viewA == u && c->viewB == a) return CopyAlignmentRecord(&c->alignment, out) == kOfmOk;
        if (c->viewA == a && c->viewB == u) {
            if (CopyAlignmentRecord(&c->alignment, out) != kOfmOk) return false;
            SetPose(out, PoseInverse(PoseOf(c->alignment)));
            out->referenceArea = c->alignment.probeArea;
            out->probeArea = c->alignment.referenceArea;
            return true;
        }
    }
    return false;
}

void Keep(ViewAlignments* a, int16_t v, AlignmentRecord* record) {
    FreeAlignmentRecord(&a->views[v]);
    a->views[v] = *record;
    record->landmarkScores = nullptr;
    if (!a->known[v]) {
        a->known[v] = true;
        a->order[a->count++] = v;
    }
}

int32_t WalkScore(int32_t registrationSum, ShortArray* landmarkScores) {
    if (GetMatcherTableMode() != 1) return registrationSum;
    const MatcherGeometry g = GetMatcherGeometry();
    const int32_t x = registrationSum < -150 ? 0 : registrationSum + 150;
    return CalibrateOrientationScore(g.is500dpi, CalibrationCurveSelector(g.is500dpi, g.width, g.border), x) +
           LandmarkFigure(landmarkScores);
}

}  // namespace

bool CandidateAlignmentOf(const CompositeTemplate* t, int16_t a, int16_t u, AlignmentRecord* out) {
    return CandidateAlignment(t, a, u, out);
}

void ClearViewAlignments(ViewAlignments* a) {
    std::memset(a, 0, sizeof(*a));
    for (AlignmentRecord& r : a->views) {
        ResetAlignmentRecord(&r);
        r.score = kNoMatchScore;
    }
}

void FreeViewAlignments(ViewAlignments* a) {
    for (AlignmentRecord& r : a->views) FreeAlignmentRecord(&r);
    a->count = 0;
}

void PredictAlignments(const CompositeTemplate* t, int16_t s, const AlignmentRecord& start, ViewAlignments* out) {
    ClearViewAlignments(out);
    AlignmentRecord first = start;
    first.landmarkScores = nullptr;
    Keep(out, s, &first);
    for (int16_t i = 0; i < out->count; ++i) {
        const int16_t w = out->order[i];
        Neighbour neighbours[kCompositeMaxPairs];
        const int16_t n = Neighbours(t, w, neighbours);
        for (int16_t k = 0; k < n; ++k) {
            const int16_t u = neighbours[k].view;
            const ViewPairRecord* pair = SlotArrayAt(t->pairs, neighbours[k].edge);
            if (out->known[u] || pair == nullptr) continue;
            const AlignmentRecord& atW = out->views[w];
            AlignmentRecord predicted{};
            ResetAlignmentRecord(&predicted);
            SetPose(&predicted, PoseCompose(PairFromNeighbour(*pair, w), PoseOf(atW)));
            predicted.rotationTolerance = GrownTolerance(pair->alignment.rotationTolerance, atW.rotationTolerance);
            predicted.xTolerance = GrownTolerance(pair->alignment.xTolerance, atW.xTolerance);
            predicted.yTolerance = GrownTolerance(pair->alignment.yTolerance, atW.yTolerance);
            predicted.score = atW.score;
            Keep(out, u, &predicted);
        }
    }
}

void ClearWalkResult(WalkResult* w) {
    std::memset(w, 0, sizeof(*w));
    ResetAlignmentRecord(&w->alignment);
    w->alignment.score = kNoMatchScore;
    ClearViewAlignments(&w->walked);
}

void FreeWalkResult(WalkResult* w) {
    FreeAlignmentRecord(&w->alignment);
    FreeViewAlignments(&w->walked);
}

int32_t WalkFrom(const CompositeTemplate* t, int16_t s, const AlignmentRecord& start, const Probe& p, bool measure,
                 WalkResult* result) {
    FreeWalkResult(result);
    ClearWalkResult(result);
    ViewAlignments predicted;
    PredictAlignments(t, s, start, &predicted);
    ShortArray collected{};
    uint8_t* work = measure ? static_cast<uint8_t*>(ofm::Allocate(p.length)) : nullptr;
    int32_t status = ShortArrayAlloc(&collected, static_cast<int16_t>(predicted.count * kLandmarkScoreCapacity));
    if (measure && work == nullptr) status = kOfmOutOfMemory;
    if (work != nullptr) std::memcpy(work, p.blob, p.length);
    int32_t registrationSum = 0, landmarkSum = 0, uncovered = 0;
    for (int16_t i = 0; i < predicted.count && status == kOfmOk; ++i) {
        const int16_t u = predicted.order[i];
        const CompositeNode& view = *t->views.slots[u];
        AlignmentRecord r{};
        if (u == s) {
            status = CopyAlignmentRecord(&start, &r);
        } else {
            const AlignmentRecord& guess = predicted.views[u];
            const SearchWindow window{PoseOf(guess), guess.rotationTolerance, guess.xTolerance, guess.yTolerance, 0, 1};
            const bool taken = p.slot >= 0 && !measure && CandidateAlignment(t, p.slot, u, &r) &&
                               PoseInWindow(window, PoseOf(r), 0);
            if (!taken &&
                AlignViews(view.blob, static_cast<size_t>(view.blobLength), p.blob, p.length, &window, &r) ==
                    kOfmOutOfMemory)
                status = kOfmOutOfMemory;
        }
        registrationSum += r.registrationScore;
        landmarkSum += r.landmarkScore;
        if (r.landmarkScores != nullptr) ShortArrayAppend(&collected, r.landmarkScores);
        if (i == 0) result->probeArea = r.probeArea;
        if (measure) {
            int32_t counts[2] = {0, 0};
            if (ViewOverlap(view.blob, static_cast<size_t>(view.blobLength), work, p.length, &r, counts) == kOfmOk)
                uncovered = counts[0];
        }
        Keep(&result->walked, u, &r);
    }
    if (status == kOfmOk) {
        const int32_t score = WalkScore(registrationSum, &collected);
        status = CopyAlignmentRecord(&result->walked.views[s], &result->alignment);
        result->alignment.score = score;
        result->alignment.registrationScore = static_cast<int16_t>(score - landmarkSum);
        result->alignment.landmarkScore = static_cast<int16_t>(landmarkSum);
        ShortArrayDestroy(result->alignment.landmarkScores);
        result->alignment.landmarkScores = ShortArrayClone(&collected);
        result->coveredArea = measure ? result->probeArea - uncovered : 0;
    }
    ShortArrayFree(&collected);
    ofm::Release(work);
    FreeViewAlignments(&predicted);
    return status;
}

Probe StoredProbe(const CompositeTemplate* t, int16_t v) {
    const CompositeNode* copy = SlotArrayAt(t->imageCopies, v);
    const CompositeNode* node = copy != nullptr ? copy : SlotArrayAt(t->views, v);
    if (node == nullptr) return Probe{nullptr, 0, v};
    return Probe{node->blob, static_cast<size_t>(node->blobLength), v};
}

}  // namespace ofm
