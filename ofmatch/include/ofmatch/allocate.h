#pragma once
// Every allocation of the library goes through these, so that the test build
// of the library (OFMATCH_ALLOCATION_SEAM) can fail a chosen one and count
// what is still held.
#include <cstddef>

namespace ofm {

// malloc and calloc; nullptr when out of memory.
void* Allocate(size_t bytes);
void* AllocateZeroed(size_t count, size_t size);
// free; nullptr is ignored.
void Release(void* block);

}  // namespace ofm
