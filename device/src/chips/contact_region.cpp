#include "device/chips/chip_tables.h"

namespace {

constexpr uint8_t kWhite = 255;

struct BlockGrid {
    std::span<const uint8_t> pixels;
    uint32_t width;
    uint32_t blockSize;

    bool hasContent(uint32_t blockRow, uint32_t blockColumn) const {
        uint32_t marked = 0;
        for (uint32_t y = 0; y < blockSize; ++y) {
            const uint8_t* row =
                pixels.data() + std::size_t(blockRow * blockSize + y) * width + blockColumn * blockSize;
            for (uint32_t x = 0; x < blockSize; ++x) marked += row[x] != kWhite;
        }
        return marked >= blockSize * blockSize / 4;
    }
};

// From the left edge inwards; a row's first content block bounds how far
// the rows below it look.
void ClearFromLeft(const BlockGrid& grid, std::span<uint8_t> map, uint32_t columns, uint32_t rows) {
    uint32_t limit = columns;
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t j = 0; j < limit; ++j) {
            if (grid.hasContent(r, j)) {
                limit = j + 1;
                break;
            }
            map[r * columns + j] = 0;
        }
    }
}

void ClearFromRight(const BlockGrid& grid, std::span<uint8_t> map, uint32_t columns, uint32_t rows) {
    uint32_t floor = 0;
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t j = columns; j-- > floor;) {
            if (grid.hasContent(r, j)) {
                if (j > 0) floor = j - 1;
                break;
            }
            map[r * columns + j] = 0;
        }
    }
}

}  // namespace

uint32_t QVContactRegionOf(std::span<const uint8_t> pixels, std::span<uint8_t> map, uint32_t width, uint32_t height,
                           uint32_t blockSize) {
    if (blockSize == 0) return 0;
    const uint32_t columns = width / blockSize;
    const uint32_t rows = height / blockSize;
    const std::size_t blocks = std::size_t(columns) * rows;
    if (blocks == 0 || pixels.size() < std::size_t(width) * height || map.size() < blocks) return 0;

    const BlockGrid grid{pixels, width, blockSize};
    ClearFromLeft(grid, map, columns, rows);
    bool anyLeft = false;
    for (std::size_t i = 0; i < blocks; ++i) anyLeft |= map[i] != 0;
    if (anyLeft) ClearFromRight(grid, map, columns, rows);

    std::size_t ones = 0;
    for (std::size_t i = 0; i < blocks; ++i) ones += map[i] != 0;
    return uint32_t(100 * ones / blocks);
}
