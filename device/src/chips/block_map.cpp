// The image-side shared operations: histogram bins and the finger's
// contact region as a block map.
#include <algorithm>
#include <cstring>

#include "device/chips/base_chip.h"
#include "device/link/frame_layout.h"

namespace {

constexpr uint32_t kMapBlockSize = 4;
constexpr uint32_t kForcedSquareBlocks = 16;
constexpr std::size_t kSharedHistogramBins = 8;

}  // namespace

std::size_t CQVBaseFingerprintChip::ParseHistogram(QVImageItem& item, std::span<const uint8_t> histogram) const {
    if (histogram.empty() || histogram[0] != qvlink::kHistogramMarker) return 0;
    uint16_t bins[kSharedHistogramBins];
    const std::size_t used = QVDecodeHistogramBins(histogram.subspan(1), bins);
    if (used == 0) return 0;
    std::copy(std::begin(bins), std::end(bins), item.histogram);
    return 1 + used;
}

uint32_t CQVBaseFingerprintChip::QVContactRegion(const QVImageItem& item, std::span<uint8_t> map, uint32_t width,
                                                 uint32_t height, uint32_t blockSize) {
    if (std::size_t(width) * height > kQVImageMaxPixels) return 0;
    return QVContactRegionOf({item.pixels, std::size_t(width) * height}, map, width, height, blockSize);
}

void CQVBaseFingerprintChip::ResetBlockMapState() { m_blockMapState = 0; }
uint8_t CQVBaseFingerprintChip::GetBlockMapState() const { return m_blockMapState; }

int CQVBaseFingerprintChip::ComputeBlockMap(const QVImageItem* item, uint32_t minimumContactPercent) {
    m_blockMapState = 0;
    const std::span<uint8_t> map(m_blockMap.data(), m_desc.blockMapSize);
    if (!item) {
        std::fill(map.begin(), map.end(), uint8_t{0});
        return 1;
    }
    std::fill(map.begin(), map.end(), uint8_t{1});
    const uint32_t width = GetImageWidth();
    const uint32_t percent = QVContactRegion(*item, map, width, GetImageHeight(), kMapBlockSize);
    if (percent >= minimumContactPercent) {
        m_blockMapState = 1;
        return 1;
    }
    // Too little contact to trust: assume the finger covers the middle. On
    // a map smaller than the square (a low-resolution mode) the square ends
    // at the map's edges.
    const uint32_t stride = width / kMapBlockSize;
    if (stride == 0) return 1;
    const uint32_t rows = std::min<uint32_t>(GetImageHeight() / kMapBlockSize, uint32_t(map.size() / stride));
    const uint32_t lastRow = std::min<uint32_t>(m_desc.forcedSquareRow + kForcedSquareBlocks, rows);
    const uint32_t lastColumn = std::min<uint32_t>(m_desc.forcedSquareColumn + kForcedSquareBlocks, stride);
    for (uint32_t r = m_desc.forcedSquareRow; r < lastRow; ++r)
        for (uint32_t c = m_desc.forcedSquareColumn; c < lastColumn; ++c) map[std::size_t(r) * stride + c] = 1;
    return 1;
}

void CQVBaseFingerprintChip::CopyBlockMap(QVImageItem& item) const {
    item.blockMapState = m_blockMapState;
    std::memcpy(item.blockMap, m_blockMap.data(), m_desc.blockMapSize);
}
