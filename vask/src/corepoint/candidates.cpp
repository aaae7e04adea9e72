#include <cstring>

#include "vask/arrays.h"
#include "vask/corepoint.h"
#include "vask/vask.h"

namespace {

template <typename T>
bool allocInto(T*& array, int32_t type) {
    array = static_cast<T*>(AllocArray(nullptr, kMaxCoreCandidates, type));
    return array != nullptr;
}

}  // namespace

CoreCandidates* AllocCoreCandidates() {
    auto* table = static_cast<CoreCandidates*>(vask_malloc(sizeof(CoreCandidates)));
    if (table == nullptr) return nullptr;
    std::memset(table, 0, sizeof(CoreCandidates));
    bool ok = allocInto(table->strong, kArrayInt16);
    ok = allocInto(table->row, kArrayInt16) && ok;
    ok = allocInto(table->column, kArrayInt16) && ok;
    ok = allocInto(table->centreSum, kArrayInt32) && ok;
    ok = allocInto(table->fourSum, kArrayInt32) && ok;
    ok = allocInto(table->patternScore, kArrayInt16) && ok;
    ok = allocInto(table->jumpRows, kArrayInt16) && ok;
    ok = allocInto(table->jumpColumnBelow, kArrayInt16) && ok;
    ok = allocInto(table->horizontalSum, kArrayInt32) && ok;
    ok = allocInto(table->rejected, kArrayInt16) && ok;
    ok = allocInto(table->diffBelow, kArrayInt32) && ok;
    ok = allocInto(table->maxBelow, kArrayInt32) && ok;
    ok = allocInto(table->minBelow, kArrayInt32) && ok;
    ok = allocInto(table->j, kArrayInt16) && ok;
    ok = allocInto(table->n, kArrayInt16) && ok;
    ok = allocInto(table->k, kArrayInt16) && ok;
    ok = allocInto(table->t, kArrayInt16) && ok;
    ok = allocInto(table->e, kArrayInt16) && ok;
    ok = allocInto(table->tPlusE, kArrayInt16) && ok;
    if (!ok) {
        FreeCoreCandidates(table);
        return nullptr;
    }
    return table;
}

void FreeCoreCandidates(CoreCandidates* table) {
    if (table == nullptr) return;
    void* arrays[] = {table->strong,
                      table->row,
                      table->column,
                      table->centreSum,
                      table->fourSum,
                      table->patternScore,
                      table->jumpRows,
                      table->jumpColumnBelow,
                      table->horizontalSum,
                      table->rejected,
                      table->diffBelow,
                      table->maxBelow,
                      table->minBelow,
                      table->j,
                      table->n,
                      table->k,
                      table->t,
                      table->e,
                      table->tPlusE};
    for (void* a : arrays) FreeArray(a);
    vask_free(table);
}
