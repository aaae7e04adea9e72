#pragma once
// Slot arrays: fixed-size arrays of owned records in which an empty slot is
// a null pointer. The composite template keeps every collection it has
// (views, vertices, edges, alignments) in one, so that a slot index names
// the same thing for the template's whole life and in its stored form.
//
// A record type T provides, next to its declaration:
//   T* CloneSlotRecord(const T&)   deep copy, null when out of memory
//   void DestroySlotRecord(T*)     frees what the record owns and the record
//   int32_t SlotKey(const T&)      the sort key
// New records come from AllocateZeroed, so "cleared" means all bytes zero.
#include <cstdint>

#include "ofmatch/allocate.h"

template <typename T>
struct SlotArray {
    T** slots;
    int16_t count;
};

// count empty slots; 0, or -127 and an empty array.
template <typename T>
int32_t SlotArrayAlloc(SlotArray<T>* a, int16_t count) {
    a->count = 0;
    a->slots = static_cast<T**>(ofm::AllocateZeroed(count > 0 ? static_cast<size_t>(count) : 1, sizeof(T*)));
    if (a->slots == nullptr) return -127;
    a->count = count;
    return 0;
}

template <typename T>
void SlotArrayFreeSlot(SlotArray<T>* a, int16_t i) {
    if (i < 0 || i >= a->count || a->slots[i] == nullptr) return;
    DestroySlotRecord(a->slots[i]);
    a->slots[i] = nullptr;
}

// Every slot empty; the array itself stays.
template <typename T>
void SlotArrayFreeRecords(SlotArray<T>* a) {
    for (int16_t i = 0; i < a->count; ++i) SlotArrayFreeSlot(a, i);
}

template <typename T>
void SlotArrayFree(SlotArray<T>* a) {
    if (a->slots != nullptr) SlotArrayFreeRecords(a);
    ofm::Release(a->slots);
    a->slots = nullptr;
    a->count = 0;
}

// A new cleared record in slot i (an occupied slot is refused with -1).
template <typename T>
T* SlotArrayNew(SlotArray<T>* a, int16_t i) {
    if (i < 0 || i >= a->count || a->slots[i] != nullptr) return nullptr;
    a->slots[i] = static_cast<T*>(ofm::AllocateZeroed(1, sizeof(T)));
    return a->slots[i];
}

// Every slot a new cleared record; 0 or -127 (all slots empty again).
template <typename T>
int32_t SlotArrayFillNew(SlotArray<T>* a) {
    SlotArrayFreeRecords(a);
    for (int16_t i = 0; i < a->count; ++i) {
        if (SlotArrayNew(a, i) == nullptr) {
            SlotArrayFreeRecords(a);
            return -127;
        }
    }
    return 0;
}

template <typename T>
T* SlotArrayAt(const SlotArray<T>& a, int32_t i) {
    return i >= 0 && i < a.count ? a.slots[i] : nullptr;
}

template <typename T>
int16_t SlotArrayFirstFree(const SlotArray<T>& a) {
    for (int16_t i = 0; i < a.count; ++i)
        if (a.slots[i] == nullptr) return i;
    return -1;
}

template <typename T>
int16_t SlotArrayUsed(const SlotArray<T>& a) {
    int16_t used = 0;
    for (int16_t i = 0; i < a.count; ++i) used += a.slots[i] != nullptr;
    return used;
}

// Exchange sort by key, largest first, empty slots last; equal keys keep
// their order.
template <typename T>
void SlotArraySortByKey(SlotArray<T>* a) {
    auto ranksAbove = [](const T* x, const T* y) {
        if (x == nullptr) return false;
        return y == nullptr || SlotKey(*x) > SlotKey(*y);
    };
    for (int16_t i = 1; i < a->count; ++i)
        for (int16_t j = i; j > 0 && ranksAbove(a->slots[j], a->slots[j - 1]); --j) {
            T* t = a->slots[j];
            a->slots[j] = a->slots[j - 1];
            a->slots[j - 1] = t;
        }
}

template <typename T>
void SlotArrayFreeBelow(SlotArray<T>* a, int32_t key) {
    for (int16_t i = 0; i < a->count; ++i)
        if (a->slots[i] != nullptr && SlotKey(*a->slots[i]) < key) SlotArrayFreeSlot(a, i);
}

// The first slot with the largest key; -1 when every slot is empty.
template <typename T>
int16_t SlotArrayArgMax(const SlotArray<T>& a) {
    int16_t best = -1;
    for (int16_t i = 0; i < a.count; ++i)
        if (a.slots[i] != nullptr && (best < 0 || SlotKey(*a.slots[i]) > SlotKey(*a.slots[best]))) best = i;
    return best;
}

// Deep copy into a destination freed first; 0, or -127 and an empty
// destination.
template <typename T>
int32_t SlotArrayCopy(const SlotArray<T>& source, SlotArray<T>* destination) {
    SlotArrayFree(destination);
    if (SlotArrayAlloc(destination, source.count) != 0) return -127;
    for (int16_t i = 0; i < source.count; ++i) {
        if (source.slots[i] == nullptr) continue;
        destination->slots[i] = CloneSlotRecord(*source.slots[i]);
        if (destination->slots[i] == nullptr) {
            SlotArrayFree(destination);
            return -127;
        }
    }
    return 0;
}
