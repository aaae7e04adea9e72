
#include "graph.h"
#include "ofmatch/allocate.h"
#include "ofmatch/blobs.h"
#include "ofmatch/composite.h"
#include "ofmatch/config.h"
#include "ofmatch/status.h"
#include "walk.h"

namespace {

bool SameGeometryAsConfiguration(const MatcherImage& image) {
    const MatcherGeometry g = GetMatcherGeometry();
    return image.width == g.width && image.height == g.height && image.border == g.border &&
           image.is500dpi == g.is500dpi;
}

// A new view: its candidate pairs, then its links to the best group.
int32_t EnrolView(CompositeTemplate* t, const MatcherImage* image, const char* transactionId, ofm::SetMatch* best,
                  int16_t* slot) {
    *slot = AddView(t, image, transactionId);
    if (*slot == kOfmOutOfMemory || *slot == kOfmBadGeometry) return *slot;
    if (*slot < 0) return kOfmOk;
    int32_t status = ofm::ComputeCandidatePairs(t, *slot);
    if (status == kOfmOk) status = ofm::LinkNewView(t, *slot, best);
    return status;
}

void Report(const ofm::SetMatch& best, CompositeMatchResult* result) {
    ResetCompositeMatchResult(result);
    CopyAlignmentRecord(&best.walk.alignment, &result->best);
    result->matchedView = best.matched;
    for (int16_t v = 0; v < result->views.count && v < kCompositeMaxViews; ++v)
        if (best.walk.walked.known[v] && result->views.slots[v] != nullptr)
            CopyAlignmentRecord(&best.walk.walked.views[v], result->views.slots[v]);
}

}  // namespace

int32_t UpdateCompositeEnroll(const MatcherImage* image, const char* transactionId, CompositeTemplate* t,
                              int32_t region[2]) {
    SetMatcherPhase(GetMatcherTableMode(), 0);
    int32_t status = kOfmBadGeometry;
    if (SameGeometryAsConfiguration(*image)) {
        PruneCompositeTemplate(t);
        int16_t slot = -1;
        status = EnrolView(t, image, transactionId, nullptr, &slot);
    }
    FindBestRegion(t, 0, region);
    return status;
}

int32_t MatchImageToComposite(const MatcherImage* image, const char* transactionId, int32_t update,
                              CompositeTemplate* t, CompositeMatchResult* result, int32_t region[2],
                              int32_t* changed) {
    SetMatcherPhase(GetMatcherTableMode(), 1);
    if (!SameGeometryAsConfiguration(*image)) return kOfmBadGeometry;
    *changed = 0;
    ofm::SetMatch best;
    ofm::ClearSetMatch(&best);
    int32_t status = kOfmOk;
    if (update && SlotArrayFirstFree(t->views) >= 0) {
        int16_t v = -1;
        status = EnrolView(t, image, transactionId, &best, &v);
        if (v >= 0 && SlotArrayAt(t->views, v) != nullptr) {
            if (ofm::ViewHasNoEdges(t, v)) {
                RemoveView(t, v);
            } else {
                *changed = 1;
                t->changed = 1;
            }
        }
    } else {
        const int32_t length = ViewImageBlobSize();
        auto* blob = static_cast<uint8_t*>(ofm::Allocate(static_cast<size_t>(length)));
        status = blob == nullptr ? kOfmOutOfMemory : WriteViewImageBlob(image, blob, static_cast<size_t>(length));
        if (status == kOfmOk) {
            bool all[kCompositeMaxViews];
            for (bool& m : all) m = true;
            status = ofm::MatchSet(t, ofm::Probe{blob, static_cast<size_t>(length), -1}, all, &best);
        }
        ofm::Release(blob);
    }
    FindBestRegion(t, 0, region);
    Report(best, result);
    ofm::FreeSetMatch(&best);
    return status;
}
