#pragma once
// Allocation helpers for one- and two-dimensional arrays of 8-, 16- and
// 32-bit elements, on the C heap.
//
// Element types: 0 and 1 are 8-bit, 2 is 16-bit, 3 is 32-bit. A
// two-dimensional array is one block of rows x columns elements plus a table
// of row pointers: entry 0 is the block's start, entry i points at row i.
// The caller indexes it as table[row][column].
#include <cstdint>

enum : int32_t {
    kArrayInt8 = 0,
    kArrayUInt8 = 1,
    kArrayInt16 = 2,
    kArrayInt32 = 3,
};

// Frees old (when not null), then allocates count elements of the type.
// An unknown type or a negative count returns null and leaves old alone; a
// failed allocation returns null.
void* AllocArray(void* old, int32_t count, int32_t elementType);
// Frees a non-null array; returns null.
void* FreeArray(void* array);

// For types 0, 1 and 2 frees the old two-dimensional array, then allocates
// the element block and the row-pointer table (with fewer than 2 rows the
// table holds only the block pointer). Any other type, or a size outside
// 0..65535, returns null and leaves old alone. A failed allocation returns
// null with nothing of the new array left allocated.
void** Alloc2DArray(void** old, int32_t columns, int32_t rows, int32_t elementType);
// Frees the element block and the table; accepts null; returns null.
void** Free2DArray(void** table);
