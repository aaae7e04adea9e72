#pragma once
// Every block kind a sensor can send, built byte for byte as the boards send
// them, with the faults a host must survive. The board sends only the kinds
// of its own chip; this builder makes all of them, so the host's reading of
// the stream can be checked against a producer that does not share its
// tables.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "device/link/frame_auth.h"
#include "device/link/frame_layout.h"

namespace emu {

enum class BlockFault : uint8_t {
    None,
    LongByOne,          // one stray byte after the block
    ShortByOne,         // the last byte missing
    BadPacketMarker,    // the first packet's marker, or the first histogram's 0xDE
    BadLastMarker,      // the last packet's marker
    BadEndMarker,       // the 0xDF in front of the trailer
    BadChecksum,        // one register index byte off by one
    PermutedIndexes,    // two index bytes swapped: the sum still holds
};

// What goes into a block. Registers by index, pixel codes row by row (empty:
// every pixel code 0, white), histogram bins (bin 0 brightest), and the fold
// the trailer is taken from.
struct StreamBlockContent {
    std::array<uint8_t, 64> registers{};
    std::vector<uint8_t> codes;
    std::array<uint16_t, 16> bins{};
    qvlink::FrameAuthFold fold;
};

// The image geometry of an image kind, or nothing for the other kinds.
std::optional<qvlink::QVFrameLayout> StreamBlockImageLayout(uint16_t kind);

// The block of `kind` (2-23 without 1), or an empty vector for any other number.
std::vector<uint8_t> BuildStreamBlock(uint16_t kind, const StreamBlockContent& content = {},
                                      BlockFault fault = BlockFault::None);

// Whether `fault` can be made in a block of `kind` (a register block has no
// markers, a histogram block no packets).
bool StreamBlockFaultApplies(uint16_t kind, BlockFault fault);

}  // namespace emu
