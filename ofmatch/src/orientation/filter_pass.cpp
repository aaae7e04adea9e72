#include "ofmatch/orientation.h"
#include "orientation/stages.h"
#include "orientation/tuning.h"

namespace ofm {

namespace {

int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }

// Block size on one axis: 4 when the map has one cell per 4 pixels of the
// inner extent, 8 otherwise (a half-size map); 0 when the map does not tile
// the inner extent exactly.
int32_t TileSize(int32_t cells, int32_t innerExtent) {
    if (cells * 4 == innerExtent) return 4;
    if (cells * 8 == innerExtent) return 8;
    return 0;
}

void FilterBlock(const uint8_t* src, uint8_t* dst, int32_t width, const Kernel3& k, int32_t rowStart, int32_t rowEnd,
                 int32_t columnStart, int32_t columnEnd) {
    const int32_t divisor = k.centre + 2 * (k.horizontal + k.diagonal + k.antiDiagonal + k.vertical);
    for (int32_t y = rowStart; y <= rowEnd; ++y) {
        const uint8_t* up = src + (y - 1) * width;
        const uint8_t* at = src + y * width;
        const uint8_t* down = src + (y + 1) * width;
        for (int32_t x = columnStart; x <= columnEnd; ++x) {
            const int32_t sum = k.centre * at[x] + k.horizontal * (at[x - 1] + at[x + 1]) +
                                k.diagonal * (up[x - 1] + down[x + 1]) + k.antiDiagonal * (up[x + 1] + down[x - 1]) +
                                k.vertical * (up[x] + down[x]);
            dst[y * width + x] = static_cast<uint8_t>(sum / divisor);
        }
    }
}

}  // namespace

// When source and destination are one image the pass filters in place:
// blocks in row order, pixels in row order within a block, each pixel
// reading the neighbours already filtered before it.
void FilterPass(const MatcherImage& source, MatcherImage& destination, const OrientationMap& map, int32_t along,
                int32_t across, int32_t background) {
    if (kTapB[along < 0 ? 0 : (along > kMaxStrength ? kMaxStrength : along)] <= 0) return;
    const int32_t width = source.width;
    const int32_t height = source.height;
    const int32_t border = source.border;
    const int32_t columnSize = TileSize(map.columns, width - 2 * border);
    const int32_t rowSize = TileSize(map.rows, height - 2 * border);
    if (columnSize == 0 || rowSize == 0) return;

    const Kernel3 oriented = OrientedKernel(along, across);
    const Kernel3 isotropic = IsotropicKernel(background);
    for (int32_t r = 0; r < map.rows; ++r)
        for (int32_t c = 0; c < map.columns; ++c) {
            const int32_t rowStart = Max(r * rowSize + border, 1);
            const int32_t rowEnd = Min(r * rowSize + border + rowSize - 1, height - 2);
            const int32_t columnStart = Max(c * columnSize + border, 1);
            const int32_t columnEnd = Min(c * columnSize + border + columnSize - 1, width - 2);
            const uint8_t a = map.cells[r * map.columns + c];
            const Kernel3 k = a != 0 ? RotateKernel(oriented, (256 - a) % 256) : isotropic;
            FilterBlock(source.pixels, destination.pixels, width, k, rowStart, rowEnd, columnStart, columnEnd);
        }
}

}  // namespace ofm
