#include <cstring>

#include "ofmatch/allocate.h"
#include "ofmatch/orientation.h"
#include "ofmatch/status.h"
#include "orientation/stages.h"
#include "orientation/tuning.h"

namespace {

using ofm::BlockMoments;

int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }

// Sobel moments of the 4 x 4 sub-blocks that straddle the block corners;
// sub-block (k, l) covers rows 4(bb + k) - 2 .. 4(bb + k) + 1 and the same
// columns, clipped to the pixels whose 3 x 3 neighbourhood lies inside the
// border.
void SubBlockMoments(const uint8_t* pixels, int32_t width, int32_t height, int32_t border, int32_t bb,
                     int32_t subColumns, int32_t subRows, BlockMoments* sub) {
    const int32_t firstRow = border + 1;
    const int32_t lastRow = height - border - 2;
    const int32_t firstColumn = border + 1;
    const int32_t lastColumn = width - border - 2;
    for (int32_t k = 0; k < subRows; ++k) {
        const int32_t rowStart = Max(4 * (bb + k) - 2, firstRow);
        const int32_t rowEnd = Min(4 * (bb + k) + 1, lastRow);
        for (int32_t l = 0; l < subColumns; ++l) {
            const int32_t columnStart = Max(4 * (bb + l) - 2, firstColumn);
            const int32_t columnEnd = Min(4 * (bb + l) + 1, lastColumn);
            BlockMoments m{0, 0, 0, 0};
            for (int32_t y = rowStart; y <= rowEnd; ++y) {
                const uint8_t* up = pixels + (y - 1) * width;
                const uint8_t* at = pixels + y * width;
                const uint8_t* down = pixels + (y + 1) * width;
                for (int32_t x = columnStart; x <= columnEnd; ++x) {
                    const int32_t gy = (down[x - 1] + 2 * down[x] + down[x + 1]) - (up[x - 1] + 2 * up[x] + up[x + 1]);
                    const int32_t gx = (up[x + 1] + 2 * at[x + 1] + down[x + 1]) - (up[x - 1] + 2 * at[x - 1] + down[x - 1]);
                    m.gxx += gx * gx;
                    m.gyy += gy * gy;
                    m.gxy += gx * gy;
                    ++m.n;
                }
            }
            sub[k * subColumns + l] = m;
        }
    }
}

}  // namespace

int32_t ComputeBlockOrientation(const uint8_t* pixels, int16_t width, int16_t height, int16_t border,
                                int16_t* coherence, int16_t* angle, uint16_t* energy) {
    if (!ofm::ImageGeometryOk(width, height, border) || pixels == nullptr) return kOfmBadGeometry;
    const int32_t columns = width / ofm::kBlockSize;
    const int32_t rows = height / ofm::kBlockSize;
    const size_t cells = static_cast<size_t>(columns) * rows;
    std::memset(coherence, 0, cells * sizeof(int16_t));
    std::memset(angle, 0, cells * sizeof(int16_t));
    std::memset(energy, 0, cells * sizeof(uint16_t));

    const int32_t bb = ofm::BorderBlocks(border);
    const int32_t innerColumns = columns - 2 * bb;
    const int32_t innerRows = rows - 2 * bb;
    if (innerColumns <= 0 || innerRows <= 0) return kOfmOk;

    const int32_t subColumns = innerColumns + 1;
    const int32_t subRows = innerRows + 1;
    auto* sub = static_cast<BlockMoments*>(ofm::Allocate(sizeof(BlockMoments) * subColumns * subRows));
    if (sub == nullptr) return kOfmOutOfMemory;
    SubBlockMoments(pixels, width, height, border, bb, subColumns, subRows, sub);

    // Each block sums the 2 x 2 sub-blocks around its centre: an 8 x 8 window.
    for (int32_t i = 0; i < innerRows; ++i)
        for (int32_t j = 0; j < innerColumns; ++j) {
            const BlockMoments* a = sub + i * subColumns + j;
            const BlockMoments* b = a + subColumns;
            const BlockMoments m{a[0].gxx + a[1].gxx + b[0].gxx + b[1].gxx, a[0].gyy + a[1].gyy + b[0].gyy + b[1].gyy,
                                 a[0].gxy + a[1].gxy + b[0].gxy + b[1].gxy, a[0].n + a[1].n + b[0].n + b[1].n};
            const ofm::BlockFigures f = ofm::ComputeBlockFigures(m);
            const size_t cell = static_cast<size_t>(i + bb) * columns + (j + bb);
            angle[cell] = f.angle;
            coherence[cell] = f.coherence;
            energy[cell] = f.energy;
        }
    ofm::Release(sub);
    return kOfmOk;
}
