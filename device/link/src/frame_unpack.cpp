#include "device/link/frame_unpack.h"

#include "device/link/grey_codes.h"

namespace qvlink {
namespace {

// Where the trailer starts, or 0 when the block does not end as an image
// must: 0xDF right after the packets, or after a 33-byte histogram on the
// chips that may carry one there.
std::size_t TrailerOffset(std::span<const uint8_t> block, const QVFrameLayout& layout) {
    std::size_t pos = layout.packetsEnd();
    if (layout.histogramBeforeTrailer && pos < block.size() && block[pos] == kHistogramMarker)
        pos += kBandHistogramBytes;
    if (pos >= block.size() || block[pos] != kImageEndMarker) return 0;
    if (block.size() - (pos + 1) < kTrailerBytes) return 0;
    return pos + 1;
}

}  // namespace

void UnpackPixelRows(std::span<const uint8_t> strip, uint8_t pixelBits, uint8_t* column,
                     std::size_t stride) {
    const uint8_t mask = pixelBits == 4 ? 0x0F : 0x07;
    for (uint8_t b : strip) {
        column[0] = GreyFromCode(pixelBits, b & mask);
        column[stride] = GreyFromCode(pixelBits, (b >> 4) & mask);
        column += 2 * stride;
    }
}

QVUnpackResult QVUnpackImageRows(std::span<const uint8_t> block, const QVFrameLayout& layout,
                                 std::span<uint8_t> pixels, CQVFrameAuthentication& auth,
                                 uint32_t frameNumber, bool fromSimulator) {
    if (!layout.valid() || block.size() < layout.packetsEnd() ||
        pixels.size() < std::size_t(layout.rows) * layout.columns)
        return QVUnpackResult::BadInput;

    const std::size_t cols = layout.columns;
    const std::size_t stripBytes = layout.stripBytes();
    const uint8_t* p = block.data();
    for (std::size_t packet = 0; packet < layout.packetCount(); ++packet) {
        ++p;  // marker
        uint8_t* band = pixels.data() + packet * layout.packetRows * cols;
        for (std::size_t c = 0; c < cols; ++c) {
            std::span<const uint8_t> strip(p, stripBytes);
            auth.FoldStrip(strip);
            UnpackPixelRows(strip, layout.pixelBits, band + c, cols);
            p += stripBytes;
        }
    }

    const std::size_t lastMarker = (layout.packetCount() - 1) * layout.packetBytes();
    const std::size_t trailerAt = TrailerOffset(block, layout);
    if (block[lastMarker] != kPacketMarkerBase + layout.packetCount() - 1 || trailerAt == 0)
        return QVUnpackResult::NotChecked;
    std::span<const uint8_t, kTrailerBytes> trailer(block.data() + trailerAt, kTrailerBytes);
    return auth.CheckFrameTrailer(trailer, frameNumber, fromSimulator)
               ? QVUnpackResult::Authenticated
               : QVUnpackResult::NotAuthentic;
}

}  // namespace qvlink
