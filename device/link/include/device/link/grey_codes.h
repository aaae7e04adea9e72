#pragma once
// The chip's pixel codes and the 8-bit grey levels they stand for (255 white).
#include <cstdint>

namespace qvlink {

// 3-bit: 0 255, 1 192, 2 160, 3 128, 4 96, 5 64, 6 32, 7 0.
// 4-bit: 0 255, code k from 1 to 15: 240 - 16k.
uint8_t GreyFromCode(uint8_t pixelBits, uint8_t code);

// The code whose grey level lies nearest to `grey` (the board's quantiser).
uint8_t CodeFromGrey(uint8_t pixelBits, uint8_t grey);

}  // namespace qvlink
