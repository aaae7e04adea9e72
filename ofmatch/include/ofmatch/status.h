#pragma once
// Status codes of the orientation-field matcher.
#include <cstdint>

constexpr int32_t kOfmOk = 0;
constexpr int32_t kOfmFailed = -1;          // a blob that cannot be parsed, a failed allocation in composite code
constexpr int32_t kOfmOutOfMemory = -127;
constexpr int32_t kOfmBadGeometry = -128;   // a map or image that does not fit

// Largest image side the sensors can deliver; every entry point refuses more.
constexpr int32_t kMaxImageSide = 144;
constexpr int32_t kMaxBlockSide = kMaxImageSide / 4;
