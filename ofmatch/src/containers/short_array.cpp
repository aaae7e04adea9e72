#include <cstring>

#include "ofmatch/allocate.h"
#include "ofmatch/containers.h"
#include "ofmatch/status.h"

int32_t ShortArrayAlloc(ShortArray* a, int16_t capacity) {
    a->count = 0;
    a->capacity = 0;
    a->items = nullptr;
    if (capacity < 0) return kOfmBadGeometry;
    a->items = static_cast<int16_t*>(ofm::Allocate(sizeof(int16_t) * (capacity > 0 ? capacity : 1)));
    if (a->items == nullptr) return kOfmOutOfMemory;
    a->capacity = capacity;
    return kOfmOk;
}

void ShortArrayFree(ShortArray* a) {
    ofm::Release(a->items);
    a->items = nullptr;
    a->count = 0;
    a->capacity = 0;
}

void ShortArrayFill(ShortArray* a, int16_t value) {
    for (int16_t i = 0; i < a->capacity; ++i) a->items[i] = value;
    a->count = a->capacity;
}

void ShortArrayFillAscending(ShortArray* a, int16_t value) {
    for (int16_t i = 0; i < a->capacity; ++i) a->items[i] = static_cast<int16_t>(value + i);
    a->count = a->capacity;
}

void ShortArraySortDescending(ShortArray* a) {
    for (int16_t i = 0; i + 1 < a->count; ++i)
        for (int16_t j = static_cast<int16_t>(i + 1); j < a->count; ++j)
            if (a->items[j] > a->items[i]) {
                const int16_t t = a->items[i];
                a->items[i] = a->items[j];
                a->items[j] = t;
            }
}

ShortArray* ShortArrayClone(const ShortArray* a) {
    auto* copy = static_cast<ShortArray*>(ofm::Allocate(sizeof(ShortArray)));
    if (copy == nullptr) return nullptr;
    if (ShortArrayAlloc(copy, a->capacity) != kOfmOk) {
        ofm::Release(copy);
        return nullptr;
    }
    if (a->count > 0) std::memcpy(copy->items, a->items, sizeof(int16_t) * a->count);
    copy->count = a->count;
    return copy;
}

void ShortArrayDestroy(ShortArray* a) {
    if (a == nullptr) return;
    ShortArrayFree(a);
    ofm::Release(a);
}

void ShortArrayAppend(ShortArray* a, const ShortArray* other) {
    for (int16_t i = 0; i < other->count && a->count < a->capacity; ++i) a->items[a->count++] = other->items[i];
}

int32_t ShortArraySum(const ShortArray* a) {
    int32_t sum = 0;
    for (int16_t i = 0; i < a->count; ++i) sum += a->items[i];
    return sum;
}

void ShortArrayAdd(ShortArray* a, const ShortArray* other) {
    for (int16_t i = 0; i < a->count && i < other->count; ++i)
        a->items[i] = static_cast<int16_t>(a->items[i] + other->items[i]);
}

void ShortArrayMark(const ShortArray* a, ShortArray* other, int16_t value) {
    for (int16_t i = 0; i < a->count && i < other->capacity; ++i)
        if (a->items[i] != 0) other->items[i] = value;
}

int16_t ShortArrayArgMax(const ShortArray* a) {
    int16_t best = -1;
    for (int16_t i = 0; i < a->count; ++i)
        if (best < 0 || a->items[i] > a->items[best]) best = i;
    return best;
}
