#pragma once

#include <cstdint>

#include "context.h"

// Raw image to probe features (and, with makeTemplate, the library's
// template buffers). plane1 and plane2 are work planes that receive the
// ridge-smoothed image and the ridge-quality ratio. Returns 1, or -1 when a
// work plane cannot be had.
int32_t vask_extract_features(VaskContext& ctx, const uint8_t* raw, int32_t* cx, int32_t* cy, float* plane1,
                              float* plane2, float* quality, bool makeTemplate);

// Flips or transposes raw images of sensor types below 100 as the type
// needs. No type accepted by this library needs it: the image stays as it is.
int32_t vask_reorient_image(uint8_t* raw, const VaskGeometry& g);
