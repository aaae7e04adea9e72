#include <cstdlib>

#include "vask/arrays.h"
#include "vask/corepoint.h"

namespace {

template <typename T>
bool Alloc(T*& array, int32_t type) {
    array = static_cast<T*>(AllocArray(nullptr, kMaxCoreCandidates, type));
    return array != nullptr;
}

}  // namespace

CoreCandidates* AllocCoreCandidates() {
    auto* table = static_cast<CoreCandidates*>(std::calloc(1, sizeof(CoreCandidates)));
    if (table == nullptr) return nullptr;
    bool ok = Alloc(table->strong, kArrayInt16);
    ok = Alloc(table->row, kArrayInt16) && ok;
    ok = Alloc(table->column, kArrayInt16) && ok;
    ok = Alloc(table->centreSum, kArrayInt32) && ok;
    ok = Alloc(table->fourSum, kArrayInt32) && ok;
    ok = Alloc(table->patternScore, kArrayInt16) && ok;
    ok = Alloc(table->jumpRows, kArrayInt16) && ok;
    ok = Alloc(table->jumpColumnBelow, kArrayInt16) && ok;
    ok = Alloc(table->horizontalSum, kArrayInt32) && ok;
    ok = Alloc(table->rejected, kArrayInt16) && ok;
    ok = Alloc(table->diffBelow, kArrayInt32) && ok;
    ok = Alloc(table->maxBelow, kArrayInt32) && ok;
    ok = Alloc(table->minBelow, kArrayInt32) && ok;
    ok = Alloc(table->j, kArrayInt16) && ok;
    ok = Alloc(table->n, kArrayInt16) && ok;
    ok = Alloc(table->k, kArrayInt16) && ok;
    ok = Alloc(table->t, kArrayInt16) && ok;
    ok = Alloc(table->e, kArrayInt16) && ok;
    ok = Alloc(table->tPlusE, kArrayInt16) && ok;
    if (!ok) {
        FreeCoreCandidates(table);
        return nullptr;
    }
    return table;
}

void FreeCoreCandidates(CoreCandidates* table) {
    if (table == nullptr) return;
    void* arrays[] = {table->strong,   table->row,       table->column,  table->centreSum,       table->fourSum,
                      table->patternScore, table->jumpRows, table->jumpColumnBelow, table->horizontalSum,
                      table->rejected, table->diffBelow, table->maxBelow, table->minBelow, table->j,
                      table->n,        table->k,         table->t,       table->e,               table->tPlusE};
    for (void* a : arrays) FreeArray(a);
    std::free(table);
}
