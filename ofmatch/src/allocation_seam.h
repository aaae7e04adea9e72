#pragma once
// The allocation seam of the library's test build: fail the n-th allocation
// from now and count the blocks still held. Declared only where the library
// is built with OFMATCH_ALLOCATION_SEAM.
#include <cstdint>

#ifdef OFMATCH_ALLOCATION_SEAM

namespace ofm::seam {

// The allocation with index n (0 = the next one) fails; -1 fails none.
// Resets the count of allocations asked for.
void FailAllocation(int64_t n);
// Allocations asked for since the last FailAllocation.
int64_t AllocationsAsked();
// Blocks allocated and not yet released.
int64_t BlocksHeld();

}  // namespace ofm::seam

#endif
