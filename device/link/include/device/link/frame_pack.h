#pragma once
// Board side of an image block: pixel codes packed into packets, every strip
// folded into the frame's running value, then the end marker and trailer.
#include <cstdint>
#include <span>
#include <vector>

#include "device/link/frame_auth.h"
#include "device/link/frame_layout.h"

namespace qvlink {

// Appends the packets for `codes` (rows x columns, row by row; only the low
// pixel-bits of each code are sent) and folds each strip into `fold`.
// Returns false, appending nothing, when the layout is invalid or `codes`
// is too small.
bool PackImagePackets(std::span<const uint8_t> codes, const QVFrameLayout& layout,
                      FrameAuthFold& fold, std::vector<uint8_t>& out);

// Appends 0xDF and the trailer of `fold`'s running value.
void AppendFrameTrailer(const FrameAuthFold& fold, std::vector<uint8_t>& out);

}  // namespace qvlink
