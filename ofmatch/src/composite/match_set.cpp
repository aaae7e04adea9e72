#include <cstring>

#include "ofmatch/config.h"
#include "ofmatch/match.h"
#include "ofmatch/status.h"
#include "walk.h"

namespace ofm {



namespace {

// P's first alignment to every masked view: from the candidates for a
// stored probe, else registered in the wide window. Once one reaches the
// score ceiling the rest are not registered and keep the no-match score.
int32_t AlignToViews(const CompositeTemplate* t, const Probe& p, const bool mask[kCompositeMaxViews],
                     ViewAlignments* out) {
    const SearchWindow window = ViewAlignmentWindow();
    for (int16_t i = 0; i < t->maxNodes; ++i) {
        const CompositeNode* view = SlotArrayAt(t->views, i);
        if (!mask[i] || view == nullptr) continue;
        AlignmentRecord& r = out->views[i];
        if (p.slot >= 0) {
            if (!CandidateAlignmentOf(t, p.slot, i, &r)) break;
        } else if (AlignViews(view->blob, static_cast<size_t>(view->blobLength), p.blob, p.length, &window, &r) ==
                   kOfmOutOfMemory) {
            return kOfmOutOfMemory;
        }
        if (r.score >= kScoreCeiling) break;
    }
    return kOfmOk;
}

}  // namespace

int32_t MatchSet(const CompositeTemplate* t, const Probe& p, const bool mask[kCompositeMaxViews], SetMatch* result) {
    ViewAlignments first;
    ClearViewAlignments(&first);
    int32_t status = AlignToViews(t, p, mask, &first);
    bool remaining[kCompositeMaxViews] = {};
    for (int16_t i = 0; i < t->maxNodes; ++i) remaining[i] = mask[i] && SlotArrayAt(t->views, i) != nullptr;
    const int16_t follow = GetWalkFollowScore();
    for (;;) {
        if (status != kOfmOk) break;
        int16_t u = -1;
        for (int16_t i = 0; i < t->maxNodes; ++i)
            if (remaining[i] && (u < 0 || first.views[i].score > first.views[u].score)) u = i;
        if (u < 0) break;
        remaining[u] = false;
        if (first.views[u].score <= follow) {
            if (0 > result->walk.alignment.score) {
                FreeWalkResult(&result->walk);
                ClearWalkResult(&result->walk);
                result->walk.alignment.score = 0;
                result->matched = -1;
            }
            continue;
        }
        WalkResult walk;
        ClearWalkResult(&walk);
        status = WalkFrom(t, u, first.views[u], p, true, &walk);
        for (int16_t i = 0; i < t->maxNodes; ++i)
            if (walk.walked.known[i]) remaining[i] = false;
        if (status == kOfmOk && walk.alignment.score > result->walk.alignment.score) {
            FreeWalkResult(&result->walk);
            result->walk = walk;
            result->matched = u;
            status = CopyAlignmentRecord(&first.views[u], &result->start);
        } else {
            FreeWalkResult(&walk);
        }
    }
    FreeViewAlignments(&first);
    return status;
}

}  // namespace ofm
