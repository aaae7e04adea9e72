#pragma once
#include <cstdint>

// Milliseconds of a monotonic clock, wrapping at 32 bits like the stack's tick
// count. Key selection for the reserved id and pixel modulation draw on it.
uint32_t QVKryptoTickCount();
