#pragma once
// The pixel mark: a 32-bit value spread over the low two bits of an item's
// last 16 pixels, pixel n-1 taking bits 31-30 down to pixel n-16 taking bits
// 1-0.
#include <cstddef>
#include <cstdint>

#include "core/aes.h"

namespace imagemark {

void Write(uint8_t* pixels, std::size_t count, uint32_t mark);
uint32_t Read(const uint8_t* pixels, std::size_t count);

// The keyed mark of an item's pixels: the first four bytes (little-endian) of
// the AES-CMAC of columns and rows (u16 each) and every pixel, with the two
// bits that carry the mark taken as 0. False when the cipher fails.
bool Compute(QVAes256Key& markKey, uint16_t columns, uint16_t rows, const uint8_t* pixels, uint32_t& mark);

}  // namespace imagemark
