#pragma once
// Pixel translations split into whole blocks (floor) and the remainder.
#include <cstdint>

namespace ofm {

constexpr int32_t kBlockPixels = 4;

constexpr int16_t FloorBlocks(int32_t v) {
    return static_cast<int16_t>(v >= 0 ? v / kBlockPixels : -((-v + kBlockPixels - 1) / kBlockPixels));
}
constexpr int32_t BlockRemainder(int32_t v) { return v - kBlockPixels * FloorBlocks(v); }

}  // namespace ofm
