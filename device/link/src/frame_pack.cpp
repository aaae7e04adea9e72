#include "device/link/frame_pack.h"

namespace qvlink {

bool PackImagePackets(std::span<const uint8_t> codes, const QVFrameLayout& layout,
                      FrameAuthFold& fold, std::vector<uint8_t>& out) {
    if (!layout.valid() || codes.size() < std::size_t(layout.rows) * layout.columns) return false;
    const std::size_t cols = layout.columns;
    const std::size_t stripBytes = layout.stripBytes();
    const uint8_t mask = layout.codeMask();
    const std::size_t start = out.size();
    out.resize(start + layout.packetsEnd());
    uint8_t* p = out.data() + start;
    for (std::size_t packet = 0; packet < layout.packetCount(); ++packet) {
        *p++ = uint8_t(kPacketMarkerBase + packet);
        const uint8_t* band = codes.data() + packet * layout.packetRows * cols;
        for (std::size_t c = 0; c < cols; ++c) {
            uint8_t* strip = p;
            for (std::size_t j = 0; j < stripBytes; ++j) {
                uint8_t upper = band[(2 * j) * cols + c] & mask;
                uint8_t lower = band[(2 * j + 1) * cols + c] & mask;
                *p++ = uint8_t(upper | lower << 4);
            }
            fold.Fold({strip, stripBytes});
        }
    }
    return true;
}

void AppendFrameTrailer(const FrameAuthFold& fold, std::vector<uint8_t>& out) {
    uint8_t trailer[kTrailerBytes];
    fold.EncodeTrailer(trailer);
    out.push_back(kImageEndMarker);
    out.insert(out.end(), trailer, trailer + kTrailerBytes);
}

}  // namespace qvlink
