#include "device/chips/chip_tables.h"

std::size_t QVDecodeHistogramBins(std::span<const uint8_t> block, std::span<uint16_t> bins) {
    const std::size_t bytes = 2 * bins.size();
    if (block.size() < bytes) return 0;
    for (std::size_t i = 0; i < bins.size(); ++i) {
        bins[i] = uint16_t((block[2 * i] & 0x7F) | (block[2 * i + 1] & 0x7F) << 7);
    }
    return bytes;
}
