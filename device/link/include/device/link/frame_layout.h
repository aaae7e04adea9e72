#pragma once
// Geometry of an image block as the chip sends it: `rows / packetRows`
// packets, each a marker byte 0xE0 + p followed by one strip per column of
// `packetRows / 2` bytes; then, on chips that carry one there, a 33-byte
// histogram; then 0xDF and the 8-byte frame trailer.
#include <cstddef>
#include <cstdint>

namespace qvlink {

inline constexpr uint8_t kPacketMarkerBase = 0xE0;
inline constexpr uint8_t kImageEndMarker = 0xDF;
inline constexpr uint8_t kHistogramMarker = 0xDE;
inline constexpr std::size_t kTrailerBytes = 8;
inline constexpr std::size_t kBandHistogramBytes = 33;  // 0xDE and 16 bins of two bytes

struct QVFrameLayout {
    uint16_t rows = 0;
    uint16_t columns = 0;
    uint8_t packetRows = 16;  // 16, or 8 in a 250-dpi mode
    uint8_t pixelBits = 3;    // 3 or 4
    // Chips whose chip rev has the top byte 0xAD may place a 33-byte
    // histogram between the last packet and the 0xDF byte.
    bool histogramBeforeTrailer = false;

    constexpr std::size_t packetCount() const { return packetRows ? rows / packetRows : 0; }
    constexpr std::size_t stripBytes() const { return packetRows / 2u; }
    constexpr std::size_t packetBytes() const { return 1 + std::size_t(columns) * stripBytes(); }
    // Offset of the first byte after the last strip.
    constexpr std::size_t packetsEnd() const { return packetCount() * packetBytes(); }
    constexpr uint8_t codeMask() const { return pixelBits == 4 ? 0x0F : 0x07; }
    constexpr bool valid() const {
        return (pixelBits == 3 || pixelBits == 4) && (packetRows == 8 || packetRows == 16) &&
               rows != 0 && columns != 0 && rows % packetRows == 0 && rows <= 128 && columns <= 128;
    }
};

// Chip revision codes with this top byte belong to the family that can send
// a histogram in front of the frame trailer.
constexpr bool ChipRevHasTrailerHistogram(uint32_t chipRev) { return (chipRev >> 24) == 0xAD; }

}  // namespace qvlink
