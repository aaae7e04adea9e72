#pragma once

#include <cstdint>

// Multiplies columns i and W-1-i, then rows i and H-1-i, by sin^2(i*pi/(2n))
// for i < n; rows are `stride` floats long. The outermost pixels become 0.
void vask_taper_edges(float* plane, int32_t W, int32_t H, int32_t n, int32_t stride);
