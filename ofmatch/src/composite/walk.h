#pragma once
// Matching a probe against the views of a composite template by following
// the graph: stages of enrolment and matching.
#include <cstddef>
#include <cstdint>

#include "ofmatch/composite.h"

namespace ofm {

// The probe P: a blob that AlignViews takes as its probe (a ViewImageBlob
// in table mode 1, else the view blob), and its view slot when it is
// stored (-1 otherwise).
struct Probe {
    const uint8_t* blob;
    size_t length;
    int16_t slot;
};

// The alignments of P to the views, and the order the walk visits them in.
struct ViewAlignments {
    AlignmentRecord views[kCompositeMaxViews];
    bool known[kCompositeMaxViews];
    int16_t order[kCompositeMaxViews];
    int16_t count;
};
void ClearViewAlignments(ViewAlignments* a);
void FreeViewAlignments(ViewAlignments* a);

// Predicts the alignments of P to every view reachable from s, given its
// alignment to s.
void PredictAlignments(const CompositeTemplate* t, int16_t s, const AlignmentRecord& start, ViewAlignments* out);

struct WalkResult {
    AlignmentRecord alignment;  // score, registration and landmark sums, the first view's pose and areas
    ViewAlignments walked;
    int32_t probeArea;
    int32_t coveredArea;
};
void ClearWalkResult(WalkResult* w);
void FreeWalkResult(WalkResult* w);

// Walks from s; with measure, counts how much of P the walked views cover.
int32_t WalkFrom(const CompositeTemplate* t, int16_t s, const AlignmentRecord& start, const Probe& p, bool measure,
                 WalkResult* result);

// The best walk of P over the masked views. matched is the view it started
// from (-1 none).
struct SetMatch {
    WalkResult walk;
    int16_t matched;
    AlignmentRecord start;  // P's alignment to the matched view
};
void ClearSetMatch(SetMatch* m);
void FreeSetMatch(SetMatch* m);
int32_t CopySetMatch(const SetMatch& source, SetMatch* destination);
int32_t MatchSet(const CompositeTemplate* t, const Probe& p, const bool mask[kCompositeMaxViews], SetMatch* result);

// The candidate between the stored probe (slot a) and view u as P's
// alignment to u (inverted when needed); false when there is none.
bool CandidateAlignmentOf(const CompositeTemplate* t, int16_t a, int16_t u, AlignmentRecord* out);

// Aligns the new view v with every other view into the candidates.
int32_t ComputeCandidatePairs(CompositeTemplate* t, int16_t v);
// Links v to the best group; in the match phase best receives the best
// group's result. Returns 0 (v may have been removed), or -127.
int32_t LinkNewView(CompositeTemplate* t, int16_t v, SetMatch* best);

// P's blob for a stored view.
Probe StoredProbe(const CompositeTemplate* t, int16_t v);

}  // namespace ofm
