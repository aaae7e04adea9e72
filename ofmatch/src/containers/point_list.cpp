
#include "ofmatch/allocate.h"
#include "ofmatch/containers.h"
#include "ofmatch/status.h"

namespace {

// Cells are visited i, i + 80, i + 160, ... for i = 0..79, so that any
// prefix of a group samples the whole map.
constexpr int32_t kInterleave = 80;

template <typename Accept>
void CollectInterleaved(PointList* list, const ByteMap* values, Accept accept) {
    const int32_t rows = values->rows;
    const int32_t columns = values->columns;
    const int32_t cells = rows * columns;
    for (int32_t i = 0; i < kInterleave; ++i)
        for (int32_t cell = i; cell < cells; cell += kInterleave) {
            const uint8_t value = values->cells[cell];
            if (value == 0 || !accept(cell) || list->count >= list->capacity) continue;
            const int32_t r = cell / columns;
            const int32_t c = cell % columns;
            list->points[list->count++] =
                MapPoint{static_cast<int16_t>((r - rows / 2) * list->stride + (c - columns / 2)), value};
        }
    if (list->groupEnds.count < list->groupEnds.capacity)
        list->groupEnds.items[list->groupEnds.count++] = static_cast<int16_t>(list->count - 1);
}

}  // namespace

int32_t PointListAlloc(PointList* list, int16_t capacity) {
    list->points = nullptr;
    list->count = 0;
    list->capacity = 0;
    list->stride = 0;
    list->groupEnds = ShortArray{nullptr, 0, 0};
    if (capacity < 0) return kOfmBadGeometry;
    list->points = static_cast<MapPoint*>(ofm::Allocate(sizeof(MapPoint) * (capacity > 0 ? capacity : 1)));
    if (list->points == nullptr) return kOfmOutOfMemory;
    if (ShortArrayAlloc(&list->groupEnds, kPointListGroupCapacity) != kOfmOk) {
        PointListFree(list);
        return kOfmOutOfMemory;
    }
    list->capacity = capacity;
    return kOfmOk;
}

void PointListFree(PointList* list) {
    ofm::Release(list->points);
    ShortArrayFree(&list->groupEnds);
    list->points = nullptr;
    list->count = 0;
    list->capacity = 0;
    list->stride = 0;
}

int32_t PointListCollect(PointList* list, const ShortMap* labels, const ByteMap* values, int16_t stride, int16_t key) {
    if (labels->rows != values->rows || labels->columns != values->columns) return kOfmBadGeometry;
    list->stride = stride;
    CollectInterleaved(list, values, [labels, key](int32_t cell) { return labels->cells[cell] == key; });
    return kOfmOk;
}

int32_t PointListCollectGroups(PointList* list, const ShortMap* labels, const ByteMap* values, int16_t stride,
                               int16_t keyCount) {
    for (int16_t key = 0; key < keyCount; ++key) {
        const int32_t status = PointListCollect(list, labels, values, stride, key);
        if (status != kOfmOk) return status;
    }
    return kOfmOk;
}

int32_t PointListCollectAll(PointList* list, const ByteMap* values, int16_t stride) {
    list->stride = stride;
    CollectInterleaved(list, values, [](int32_t) { return true; });
    return kOfmOk;
}
