#pragma once

#include <cstdint>

struct VaskGeometry;

// Fourier resampling of the raw image, cropped around (cx, cy), onto the
// working grid of `g` in `out`, and the initial foreground mask in `mask`.
// Returns 0, or -1 when a work buffer or plan cannot be had.
int32_t vask_resample_image(const uint8_t* raw, float* out, float* mask, const VaskGeometry& g, int32_t cx, int32_t cy);
