#include "device/stream/stream_blocks.h"

#include <cstring>

#include "device/link/frame_layout.h"

namespace {

// {kind, length, front histograms, histogram bytes, packets, packet bytes,
//  histogram at, 0xDF at, registers at, pairs}
constexpr QVBlockLayout kLayouts[] = {
    {2, 64, 0, 0, 0, 0, 0, 0, 0, 32},
    {6, 74, 0, 0, 0, 0, 0, 0, 0, 37},
    {10, 114, 0, 0, 0, 0, 0, 0, 0, 57},
    {17, 120, 0, 0, 0, 0, 0, 0, 0, 60},
    {3, 81, 1, 17, 0, 0, 0, 0, 17, 32},
    {7, 91, 1, 17, 0, 0, 0, 0, 17, 37},
    {11, 147, 1, 33, 0, 0, 0, 0, 33, 57},
    {18, 153, 1, 33, 0, 0, 0, 0, 33, 60},
    {12, 246, 4, 33, 0, 0, 0, 0, 132, 57},
    {19, 252, 4, 33, 0, 0, 0, 0, 132, 60},
    {4, 8273, 0, 0, 8, 1025, 0, 8200, 8209, 32},
    {5, 8290, 0, 17, 8, 1025, 8209, 8200, 8226, 32},
    {14, 8323, 0, 0, 8, 1025, 0, 8200, 8209, 57},
    {21, 8329, 0, 0, 8, 1025, 0, 8200, 8209, 60},
    {16, 8356, 0, 33, 8, 1025, 8200, 8233, 8242, 57},
    {23, 8362, 0, 33, 8, 1025, 8200, 8233, 8242, 60},
    {8, 4697, 0, 0, 6, 769, 0, 4614, 4623, 37},
    {9, 4714, 0, 17, 6, 769, 4623, 4614, 4640, 37},
    {13, 2179, 0, 0, 8, 257, 0, 2056, 2065, 57},
    {20, 2185, 0, 0, 8, 257, 0, 2056, 2065, 60},
    {15, 2212, 0, 33, 8, 257, 2056, 2089, 2098, 57},
    {22, 2218, 0, 33, 8, 257, 2056, 2089, 2098, 60},
};

constexpr uint32_t IndexSum(uint8_t pairs) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < pairs; ++i) sum += 0x80 + i;
    return sum;
}

static_assert(IndexSum(32) == 4592 && IndexSum(37) == 5402 && IndexSum(57) == 8892 && IndexSum(60) == 9450);

constexpr bool LayoutsFit() {
    for (const QVBlockLayout& l : kLayouts) {
        if (l.registersAt + 2u * l.registerPairs != l.length) return false;
        if (l.hasImage() && l.endMarkerAt + 1u + qvlink::kTrailerBytes > l.length) return false;
        if (l.frontHistograms * l.histogramBytes > l.registersAt) return false;
    }
    return true;
}
static_assert(LayoutsFit());

bool MarkersHold(std::span<const uint8_t> block, const QVBlockLayout& l) {
    for (uint8_t h = 0; h < l.frontHistograms; ++h)
        if (block[std::size_t(h) * l.histogramBytes] != qvlink::kHistogramMarker) return false;
    for (uint8_t p = 0; p < l.packets; ++p)
        if (block[std::size_t(p) * l.packetBytes] != qvlink::kPacketMarkerBase + p) return false;
    if (l.histogramAt && block[l.histogramAt] != qvlink::kHistogramMarker) return false;
    if (l.hasImage() && block[l.endMarkerAt] != qvlink::kImageEndMarker) return false;
    return true;
}

}  // namespace

const QVBlockLayout* QVBlockLayoutOfLength(std::size_t length) {
    for (const QVBlockLayout& l : kLayouts)
        if (l.length == length) return &l;
    return nullptr;
}

const QVBlockLayout* QVBlockLayoutOfKind(uint16_t kind) {
    for (const QVBlockLayout& l : kLayouts)
        if (l.kind == kind) return &l;
    return nullptr;
}

bool QVIsRegisterSet(std::span<const uint8_t> bytes, uint8_t pairs) {
    if (bytes.size() < 2u * pairs) return false;
    uint32_t sum = 0;
    for (uint32_t i = 0; i < pairs; ++i) sum += bytes[2 * i];
    return sum == IndexSum(pairs);
}

uint16_t QVClassifyBlock(std::span<const uint8_t> block) {
    if (block.empty()) return QV_BLOCK_NONE;
    const QVBlockLayout* l = QVBlockLayoutOfLength(block.size());
    if (!l || !MarkersHold(block, *l) || !QVIsRegisterSet(block.subspan(l->registersAt), l->registerPairs))
        return QV_BLOCK_UNKNOWN;
    return l->kind;
}

uint16_t QVFindRegisterSet(std::span<uint8_t> buffer, uint16_t& length) {
    static constexpr struct {
        uint8_t pairs;
        uint16_t kind;
    } kSets[] = {{60, 17}, {57, 10}, {37, 6}, {32, 2}};
    const std::size_t received = length < buffer.size() ? length : buffer.size();
    if (received < 64) return QV_BLOCK_UNKNOWN;
    const std::span<const uint8_t> data = buffer.first(received);
    for (std::size_t pos = received - 64 + 1; pos-- > 0;) {
        if (data[pos] != 0x80) continue;
        for (const auto& set : kSets) {
            const std::size_t bytes = 2u * set.pairs;
            if (pos + bytes > received || !QVIsRegisterSet(data.subspan(pos), set.pairs)) continue;
            std::memmove(buffer.data(), buffer.data() + pos, bytes);
            length = uint16_t(bytes);
            return set.kind;
        }
    }
    return QV_BLOCK_UNKNOWN;
}
