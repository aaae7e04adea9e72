#include <algorithm>
#include <cstring>

#include "graph.h"
#include "ofmatch/allocate.h"
#include "ofmatch/blobs.h"
#include "ofmatch/composite.h"
#include "ofmatch/config.h"
#include "ofmatch/status.h"

namespace {

// Map-only configurations store views without a landmark block.
int16_t ConfiguredViewBlobSize() {
    return static_cast<int16_t>(GetMatcherBlobMode() == 0 ? OrientationMapBlobSize() : ViewFeatureBlobSize());
}

CompositeNode* NewNode(const char* transactionId, int32_t length) {
    auto* node = static_cast<CompositeNode*>(ofm::AllocateZeroed(1, sizeof(CompositeNode)));
    if (node == nullptr) return nullptr;
    node->blob = static_cast<uint8_t*>(ofm::AllocateZeroed(static_cast<size_t>(length), 1));
    if (node->blob == nullptr) {
        ofm::Release(node);
        return nullptr;
    }
    node->blobLength = length;
    if (transactionId != nullptr)
        std::strncpy(node->transactionId, transactionId, kTransactionIdSize - 1);
    return node;
}

bool SameGeometryAsConfiguration(const MatcherImage& image) {
    const MatcherGeometry g = GetMatcherGeometry();
    return image.width == g.width && image.height == g.height && image.border == g.border &&
           image.is500dpi == g.is500dpi;
}

}  // namespace

int32_t CreateCompositeTemplateWithGeometry(int16_t n, int32_t mode, int16_t width, int16_t height, int16_t border,
                                            CompositeTemplate* t) {
    std::memset(t, 0, sizeof(*t));
    SetMatcherConfig(mode, width, height, border, 1);
    SetMatcherPhase(mode, 0);
    n = std::clamp<int16_t>(n, 1, kCompositeMaxViews);
    const auto pairs = static_cast<int16_t>(n * (n - 1) / 2);
    t->maxNodes = n;
    t->viewBlobSize = ConfiguredViewBlobSize();
    if (SlotArrayAlloc(&t->vertices, n) != kOfmOk || SlotArrayAlloc(&t->edges, pairs) != kOfmOk ||
        SlotArrayAlloc(&t->views, n) != kOfmOk || SlotArrayAlloc(&t->imageCopies, n) != kOfmOk ||
        SlotArrayAlloc(&t->pairs, pairs) != kOfmOk || SlotArrayAlloc(&t->candidates, pairs) != kOfmOk) {
        FreeCompositeTemplate(t);
        return kOfmOutOfMemory;
    }
    return kOfmOk;
}

int32_t CreateCompositeTemplate(int16_t n, int32_t mode, CompositeTemplate* t) {
    return CreateCompositeTemplateWithGeometry(n, mode, 128, 128, 0, t);
}

void FreeCompositeTemplate(CompositeTemplate* t) {
    SlotArrayFree(&t->vertices);
    SlotArrayFree(&t->edges);
    SlotArrayFree(&t->views);
    SlotArrayFree(&t->imageCopies);
    SlotArrayFree(&t->pairs);
    SlotArrayFree(&t->candidates);
    t->maxNodes = 0;
    t->changed = 0;
}

int16_t CompositeNodeSlots(const CompositeTemplate* t) { return t->maxNodes; }

int16_t UsedNodeCount(const CompositeTemplate* t) { return SlotArrayUsed(t->views); }

int16_t AddViewBlob(CompositeTemplate* t, const char* transactionId, const uint8_t* blob, int32_t length) {
    const int16_t v = SlotArrayFirstFree(t->views);
    if (v < 0 || blob == nullptr || length != t->viewBlobSize) return kOfmFailed;
    CompositeNode* node = NewNode(transactionId, length);
    if (node == nullptr) return kOfmOutOfMemory;
    std::memcpy(node->blob, blob, static_cast<size_t>(length));
    t->views.slots[v] = node;
    if (ofm::AddVertex(t, v) != kOfmOk) {
        SlotArrayFreeSlot(&t->views, v);
        return kOfmOutOfMemory;
    }
    return v;
}

int16_t AddView(CompositeTemplate* t, const MatcherImage* image, const char* transactionId) {
    if (!SameGeometryAsConfiguration(*image)) return kOfmBadGeometry;
    if (SlotArrayFirstFree(t->views) < 0) return kOfmFailed;
    CompositeNode* features = NewNode(transactionId, t->viewBlobSize);
    if (features == nullptr) return kOfmOutOfMemory;
    const int32_t status = WriteViewFeatureBlob(image, features->blob, static_cast<size_t>(features->blobLength));
    int16_t v = status == kOfmOk ? AddViewBlob(t, transactionId, features->blob, features->blobLength)
                                 : static_cast<int16_t>(status);
    DestroySlotRecord(features);
    if (v < 0 || GetMatcherTableMode() != 1) return v;
    CompositeNode* copy = NewNode(transactionId, ViewImageBlobSize());
    if (copy == nullptr || WriteViewImageBlob(image, copy->blob, static_cast<size_t>(copy->blobLength)) != kOfmOk) {
        if (copy != nullptr) DestroySlotRecord(copy);
        RemoveView(t, v);
        return kOfmOutOfMemory;
    }
    t->imageCopies.slots[v] = copy;
    return v;
}

void RemoveView(CompositeTemplate* t, int16_t v) {
    if (v < 0 || v >= t->maxNodes) return;
    ofm::RemoveVertex(t, v);
    SlotArrayFreeSlot(&t->views, v);
    SlotArrayFreeSlot(&t->imageCopies, v);
    for (int16_t e = 0; e < t->pairs.count; ++e) {
        const ViewPairRecord* pair = t->pairs.slots[e];
        if (pair != nullptr && (pair->viewA == v || pair->viewB == v)) SlotArrayFreeSlot(&t->pairs, e);
    }
}

int16_t LinkViews(CompositeTemplate* t, const ViewPairRecord* pair) {
    const int16_t e = SlotArrayFirstFree(t->pairs);
    if (e < 0 || pair->viewA == pair->viewB || SlotArrayAt(t->views, pair->viewA) == nullptr ||
        SlotArrayAt(t->views, pair->viewB) == nullptr || SlotArrayAt(t->edges, e) != nullptr)
        return kOfmFailed;
    ViewPairRecord* stored = CloneSlotRecord(*pair);
    if (stored == nullptr) return kOfmOutOfMemory;
    t->pairs.slots[e] = stored;
    const int32_t status = ofm::AddEdge(t, e, pair->viewA, pair->viewB);
    if (status != kOfmOk) {
        SlotArrayFreeSlot(&t->pairs, e);
        return static_cast<int16_t>(status);
    }
    return e;
}

int16_t ViewEdgeCount(const CompositeTemplate* t, int16_t v) {
    ofm::Neighbour neighbours[kCompositeMaxPairs];
    return ofm::Neighbours(t, v, neighbours);
}
