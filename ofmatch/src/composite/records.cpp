#include <cstring>

#include "ofmatch/allocate.h"
#include "ofmatch/composite.h"
#include "ofmatch/config.h"
#include "ofmatch/status.h"

namespace {

template <typename T>
T* Duplicate(const T& r) {
    T* copy = static_cast<T*>(ofm::Allocate(sizeof(T)));
    if (copy != nullptr) *copy = r;
    return copy;
}

}  // namespace

int32_t CopyAlignmentRecord(const AlignmentRecord* source, AlignmentRecord* destination) {
    FreeAlignmentRecord(destination);
    *destination = *source;
    destination->landmarkScores = nullptr;
    if (source->landmarkScores == nullptr) return kOfmOk;
    destination->landmarkScores = ShortArrayClone(source->landmarkScores);
    return destination->landmarkScores != nullptr ? kOfmOk : kOfmOutOfMemory;
}

AlignmentRecord* CloneSlotRecord(const AlignmentRecord& r) {
    auto* copy = static_cast<AlignmentRecord*>(ofm::AllocateZeroed(1, sizeof(AlignmentRecord)));
    if (copy != nullptr && CopyAlignmentRecord(&r, copy) != kOfmOk) {
        DestroySlotRecord(copy);
        return nullptr;
    }
    return copy;
}

void DestroySlotRecord(AlignmentRecord* r) {
    FreeAlignmentRecord(r);
    ofm::Release(r);
}

int32_t SlotKey(const AlignmentRecord& r) { return r.score; }

ViewPairRecord* CloneSlotRecord(const ViewPairRecord& r) {
    auto* copy = static_cast<ViewPairRecord*>(ofm::AllocateZeroed(1, sizeof(ViewPairRecord)));
    if (copy == nullptr) return nullptr;
    copy->viewA = r.viewA;
    copy->viewB = r.viewB;
    if (CopyAlignmentRecord(&r.alignment, &copy->alignment) != kOfmOk) {
        DestroySlotRecord(copy);
        return nullptr;
    }
    return copy;
}

void DestroySlotRecord(ViewPairRecord* r) {
    FreeAlignmentRecord(&r->alignment);
    ofm::Release(r);
}

int32_t SlotKey(const ViewPairRecord& r) { return r.alignment.score; }

CompositeNode* CloneSlotRecord(const CompositeNode& r) {
    auto* copy = static_cast<CompositeNode*>(ofm::AllocateZeroed(1, sizeof(CompositeNode)));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy->transactionId, r.transactionId, sizeof(copy->transactionId));
    if (r.blob != nullptr) {
        copy->blob = static_cast<uint8_t*>(ofm::Allocate(static_cast<size_t>(r.blobLength)));
        if (copy->blob == nullptr) {
            ofm::Release(copy);
            return nullptr;
        }
        std::memcpy(copy->blob, r.blob, static_cast<size_t>(r.blobLength));
        copy->blobLength = r.blobLength;
    }
    return copy;
}

void DestroySlotRecord(CompositeNode* r) {
    ofm::Release(r->blob);
    ofm::Release(r);
}

int32_t SlotKey(const CompositeNode&) { return 0; }

GraphEdge* CloneSlotRecord(const GraphEdge& r) { return Duplicate(r); }
void DestroySlotRecord(GraphEdge* r) { ofm::Release(r); }
int32_t SlotKey(const GraphEdge& r) { return r.viewA * 1000 + r.viewB; }

GraphVertex* CloneSlotRecord(const GraphVertex& r) { return Duplicate(r); }
void DestroySlotRecord(GraphVertex* r) { ofm::Release(r); }
int32_t SlotKey(const GraphVertex& r) { return r.firstEdge; }

int32_t InitCompositeMatchResult(int16_t n, CompositeMatchResult* result) {
    std::memset(result, 0, sizeof(*result));
    result->matchedView = -1;
    if (SlotArrayAlloc(&result->views, n) != kOfmOk || SlotArrayFillNew(&result->views) != kOfmOk) {
        FreeCompositeMatchResult(result);
        return kOfmOutOfMemory;
    }
    ResetCompositeMatchResult(result);
    return kOfmOk;
}

void ResetCompositeMatchResult(CompositeMatchResult* result) {
    ResetAlignmentRecord(&result->best);
    result->best.score = kNoMatchScore;
    result->matchedView = -1;
    for (int16_t i = 0; i < result->views.count; ++i)
        if (result->views.slots[i] != nullptr) ResetAlignmentRecord(result->views.slots[i]);
}

void FreeCompositeMatchResult(CompositeMatchResult* result) {
    FreeAlignmentRecord(&result->best);
    SlotArrayFree(&result->views);
    result->matchedView = -1;
}

int32_t CopyCompositeMatchResult(const CompositeMatchResult* source, CompositeMatchResult* destination) {
    FreeCompositeMatchResult(destination);
    destination->matchedView = source->matchedView;
    if (CopyAlignmentRecord(&source->best, &destination->best) != kOfmOk ||
        SlotArrayCopy(source->views, &destination->views) != kOfmOk) {
        FreeCompositeMatchResult(destination);
        return kOfmOutOfMemory;
    }
    return kOfmOk;
}
