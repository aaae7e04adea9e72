#include "vask/arrays.h"

#include "vask/vask.h"

namespace {

// Element size of a type, 0 for an unknown type.
size_t elementSize(int32_t type) {
    switch (type) {
        case kArrayInt8:
        case kArrayUInt8: return 1;
        case kArrayInt16: return 2;
        case kArrayInt32: return 4;
        default: return 0;
    }
}

constexpr int32_t kMaxSide = 65535;

}  // namespace

void* AllocArray(void* old, int32_t count, int32_t elementType) {
    const size_t size = elementSize(elementType);
    if (size == 0 || count < 0) return nullptr;
    vask_free(old);
    const size_t bytes = size * static_cast<size_t>(count);
    return vask_malloc(bytes);
}

void* FreeArray(void* array) {
    vask_free(array);
    return nullptr;
}

void** Alloc2DArray(void** old, int32_t columns, int32_t rows, int32_t elementType) {
    const size_t size = elementSize(elementType);
    if (size == 0 || elementType == kArrayInt32) return nullptr;
    if (columns < 0 || rows < 0 || columns > kMaxSide || rows > kMaxSide) return nullptr;
    Free2DArray(old);

    const size_t rowBytes = size * static_cast<size_t>(columns);
    const size_t blockBytes = rowBytes * static_cast<size_t>(rows);
    auto* block = static_cast<uint8_t*>(vask_malloc(blockBytes));
    if (block == nullptr) return nullptr;
    const size_t entries = rows < 2 ? 1 : static_cast<size_t>(rows);
    auto** table = static_cast<void**>(vask_malloc(entries * sizeof(void*)));
    if (table == nullptr) {
        vask_free(block);
        return nullptr;
    }
    table[0] = block;
    for (size_t i = 1; i < entries; ++i) table[i] = block + i * rowBytes;
    return table;
}

void** Free2DArray(void** table) {
    if (table == nullptr) return nullptr;
    vask_free(table[0]);
    vask_free(table);
    return nullptr;
}
