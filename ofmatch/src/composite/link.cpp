#include <algorithm>
#include <cstring>

#include "graph.h"
#include "ofmatch/blobs.h"
#include "ofmatch/config.h"
#include "ofmatch/match.h"
#include "ofmatch/status.h"
#include "walk.h"

namespace ofm {

void ClearSetMatch(SetMatch* m) {
    std::memset(m, 0, sizeof(*m));
    ClearWalkResult(&m->walk);
    ResetAlignmentRecord(&m->start);
    m->matched = -1;
}

void FreeSetMatch(SetMatch* m) {
    FreeWalkResult(&m->walk);
    FreeAlignmentRecord(&m->start);
    m->matched = -1;
}

int32_t CopySetMatch(const SetMatch& source, SetMatch* destination) {
    FreeSetMatch(destination);
    ClearSetMatch(destination);
    destination->matched = source.matched;
    destination->walk.probeArea = source.walk.probeArea;
    destination->walk.coveredArea = source.walk.coveredArea;
    int32_t status = CopyAlignmentRecord(&source.walk.alignment, &destination->walk.alignment);
    if (status == kOfmOk) status = CopyAlignmentRecord(&source.start, &destination->start);
    for (int16_t i = 0; i < kCompositeMaxViews && status == kOfmOk; ++i)
        status = CopyAlignmentRecord(&source.walk.walked.views[i], &destination->walk.walked.views[i]);
    std::copy(source.walk.walked.known, source.walk.walked.known + kCompositeMaxViews, destination->walk.walked.known);
    std::copy(source.walk.walked.order, source.walk.walked.order + kCompositeMaxViews, destination->walk.walked.order);
    destination->walk.walked.count = source.walk.walked.count;
    return status;
}

int32_t ComputeCandidatePairs(CompositeTemplate* t, int16_t v) {
    SlotArrayFreeRecords(&t->candidates);
    const Probe p = StoredProbe(t, v);
    const SearchWindow window = ViewAlignmentWindow();
    for (int16_t j = 0; j < t->maxNodes; ++j) {
        const CompositeNode* view = SlotArrayAt(t->views, j);
        if (j == v || view == nullptr) continue;
        ViewPairRecord* pair = SlotArrayNew(&t->candidates, SlotArrayFirstFree(t->candidates));
        if (pair == nullptr) continue;  // an alignment that cannot be kept is skipped
        pair->viewA = j;
        pair->viewB = v;
        if (AlignViews(view->blob, static_cast<size_t>(view->blobLength), p.blob, p.length, &window,
                       &pair->alignment) == kOfmOutOfMemory)
            return kOfmOutOfMemory;
    }
    return kOfmOk;
}

namespace {

// Pair records and edges from the walked views to v: the matched view
// always, the others when their alignment is strong enough.
int32_t StoreLinks(CompositeTemplate* t, int16_t v, const SetMatch& chosen) {
    WalkResult walk;
    ClearWalkResult(&walk);
    int32_t status = WalkFrom(t, chosen.matched, chosen.start, StoredProbe(t, v), false, &walk);
    const int16_t link = GetEdgeLinkScore();
    for (int16_t i = 0; i < walk.walked.count && status == kOfmOk; ++i) {
        const int16_t u = walk.walked.order[i];
        const AlignmentRecord& r = walk.walked.views[u];
        if (u != chosen.matched && r.score < link) continue;
        ViewPairRecord pair{};
        pair.viewA = u;
        pair.viewB = v;
        status = CopyAlignmentRecord(&r, &pair.alignment);
        if (u != chosen.matched) pair.alignment.referenceArea = pair.alignment.probeArea = pair.alignment.overlap = 0;
        if (status == kOfmOk && LinkViews(t, &pair) == kOfmOutOfMemory) status = kOfmOutOfMemory;
        FreeAlignmentRecord(&pair.alignment);
    }
    FreeWalkResult(&walk);
    return status;
}

}  // namespace

int32_t LinkNewView(CompositeTemplate* t, int16_t v, SetMatch* best) {
    int16_t labels[kCompositeMaxViews], sizes[kCompositeMaxViews];
    const int16_t components = LabelComponents(t, labels, sizes);
    const Probe p = StoredProbe(t, v);
    const int32_t blocks = OrientationMapBlobSize() - 2;
    const int32_t minimumNewArea = GetMinimumOverlapPercent() * blocks / 100;
    const int16_t acceptance = GetViewAcceptanceScore();
    SetMatch chosen;
    ClearSetMatch(&chosen);
    int32_t chosenNewArea = -1, status = kOfmOk;
    for (int16_t c = 0; c < components && status == kOfmOk; ++c) {
        if (c == labels[v]) continue;
        bool mask[kCompositeMaxViews] = {};
        for (int16_t i = 0; i < t->maxNodes; ++i) mask[i] = labels[i] == c;
        SetMatch m;
        ClearSetMatch(&m);
        status = MatchSet(t, p, mask, &m);
        const int32_t score = m.walk.alignment.score;
        int32_t newArea = m.walk.probeArea - m.walk.coveredArea;
        if (newArea < 0) newArea = 0;
        if (status == kOfmOk && best != nullptr && GetMatcherPhase() == 1 && score > best->walk.alignment.score)
            status = CopySetMatch(m, best);
        if (status == kOfmOk && score >= acceptance) {
            if (newArea < minimumNewArea) {
                // It adds too little to what the group already holds.
                FreeSetMatch(&m);
                FreeSetMatch(&chosen);
                RemoveView(t, v);
                return kOfmOk;
            }
            if (newArea >= chosenNewArea) {
                chosenNewArea = newArea;
                status = CopySetMatch(m, &chosen);
            }
        }
        FreeSetMatch(&m);
    }
    if (status == kOfmOk && chosen.matched >= 0) {
        if (best != nullptr && GetMatcherPhase() != 1) status = CopySetMatch(chosen, best);
        if (status == kOfmOk) status = StoreLinks(t, v, chosen);
    }
    FreeSetMatch(&chosen);
    return status;
}

}  // namespace ofm
