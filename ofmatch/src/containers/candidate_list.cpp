
#include "ofmatch/allocate.h"
#include "ofmatch/containers.h"
#include "ofmatch/status.h"

int32_t CandidateListAlloc(CandidateList* list, int16_t capacity) {
    list->count = 0;
    list->capacity = 0;
    list->items = nullptr;
    if (capacity < 0) return kOfmBadGeometry;
    list->items = static_cast<CandidatePair*>(ofm::Allocate(sizeof(CandidatePair) * (capacity > 0 ? capacity : 1)));
    if (list->items == nullptr) return kOfmOutOfMemory;
    list->capacity = capacity;
    return kOfmOk;
}

void CandidateListFree(CandidateList* list) {
    ofm::Release(list->items);
    list->items = nullptr;
    list->count = 0;
    list->capacity = 0;
}

// Insertion sort: an exchange sort that keeps equal scores in their order,
// so that a search visits tied candidates the same way on every build.
void CandidateListSortByScore(CandidateList* list) {
    for (int16_t i = 1; i < list->count; ++i) {
        const CandidatePair item = list->items[i];
        int16_t j = i;
        while (j > 0 && list->items[j - 1].score < item.score) {
            list->items[j] = list->items[j - 1];
            --j;
        }
        list->items[j] = item;
    }
}
