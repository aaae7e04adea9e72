#pragma once
// What a database heap image must be for a load to take it back.
#include <cstdint>

// The heap's blocks follow each other from the end of the header to the
// heap's end without a gap, every header inside the first `used` bytes, the
// first block the control block of a heap of `heapSize` bytes.
bool QVBlocksChain(const uint8_t* image, uint32_t used, uint32_t heapSize);

// The header names this layout and sizes that agree with `used`, and the
// blocks chain: an image a load would take.
bool QVIsSoundImage(const uint8_t* image, uint32_t used);
