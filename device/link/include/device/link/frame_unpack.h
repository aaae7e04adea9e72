#pragma once
// Host side of an image block: strips to pixel rows, each strip folded into
// the sensor's frame authentication, the trailer checked at the end.
#include <cstddef>
#include <cstdint>
#include <span>

#include "device/link/frame_auth.h"
#include "device/link/frame_layout.h"

namespace qvlink {

// Unpacks one strip into a column: byte j gives rows 2j (low nibble) and
// 2j + 1 (high nibble); `column` points at the strip's first pixel and
// successive rows are `stride` bytes apart.
void UnpackPixelRows(std::span<const uint8_t> strip, uint8_t pixelBits, uint8_t* column,
                     std::size_t stride);

enum class QVUnpackResult : uint8_t {
    BadInput,         // layout invalid, block too short or pixel buffer too small: nothing written
    NotChecked,       // unpacked, but the last marker or the trailer's place was wrong
    NotAuthentic,     // unpacked, the trailer did not match
    Authenticated,    // unpacked, and the frame is recorded as authenticated
};

// Unpacks every packet of `block` into `pixels` (rows x columns, row by
// row, 255 white) and checks the trailer for `frameNumber`. The end of the
// image is found by position, never by the value of a byte, because 4-bit
// pixel bytes can equal the markers.
QVUnpackResult QVUnpackImageRows(std::span<const uint8_t> block, const QVFrameLayout& layout,
                                 std::span<uint8_t> pixels, CQVFrameAuthentication& auth,
                                 uint32_t frameNumber, bool fromSimulator);

}  // namespace qvlink
