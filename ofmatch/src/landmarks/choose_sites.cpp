#include "landmarks/stages.h"
#include "landmarks/tuning.h"
#include "ofmatch/status.h"

namespace ofm {

namespace {

constexpr int32_t kCoverSide = 5;

// Foreground blocks of the 5 x 5 square whose top-left block is the site.
uint8_t Cover(const OrientationMap& map, int32_t column, int32_t row) {
    int32_t n = 0;
    for (int32_t r = row; r < row + kCoverSide && r < map.rows; ++r)
        for (int32_t c = column; c < column + kCoverSide && c < map.columns; ++c)
            if (map.cells[r * map.columns + c] != 0) ++n;
    return static_cast<uint8_t>(n);
}

BlockRect SearchRect(const OrientationField& field) {
    const int32_t hw = field.is500dpi ? kSearchHalfWidth500 : kSearchHalfWidth;
    const int32_t hh = field.is500dpi ? kSearchHalfHeight500 : kSearchHalfHeight;
    const int32_t cx = field.columns / 2, cy = field.rows / 2;
    BlockRect rect;
    BlockRectSet(&rect, static_cast<int16_t>(cx - hw), static_cast<int16_t>(cy - hh), static_cast<int16_t>(cx + hw),
                 static_cast<int16_t>(cy + hh));
    return rect;
}

// Keeps the next landmark away from this one: a disc of the clearing
// radius, or a square at 500 dpi where blocks are half as large.
void ClearAround(ShortMap* sums, const OrientationField& field, const LandmarkSite& site) {
    const int32_t r = site.quality <= kWideClearQuality ? kWideClearRadius : kNarrowClearRadius;
    if (field.is500dpi) {
        BlockRect square;
        BlockRectSet(&square, static_cast<int16_t>(site.column - 2 * r), static_cast<int16_t>(site.row - 2 * r),
                     static_cast<int16_t>(site.column + 2 * r), static_cast<int16_t>(site.row + 2 * r));
        ShortMapFillRect(sums, &square, 0);
    } else {
        ShortMapFillDisc(sums, site.row, site.column, static_cast<int16_t>(2 * r), 1, 0);
    }
}

}  // namespace

int32_t ChooseLandmarkSites(OrientationField* field, const OrientationMap& map, LandmarkSite sites[5]) {
    if (EnsureFieldWeightMap(field) != kOfmOk) return kOfmOutOfMemory;
    ShortMap sums{};
    if (ShortMapAlloc(&sums, field->rows, field->columns) != kOfmOk) return kOfmOutOfMemory;
    ShortMapBoxSum(&field->weightMap, &sums, kWeightSumRadius);
    const BlockRect rect = SearchRect(*field);
    int32_t n = 0;
    while (n < kMaxLandmarks) {
        int16_t row = -1, column = -1;
        const int16_t best = ShortMapArgMaxInRect(&sums, &rect, &row, &column);
        if (best < 1) break;
        if (!SquareMostlyForeground(map, 4 * (column - 2), 4 * (row - 2), kPatchSide)) {
            sums.cells[row * sums.columns + column] = 0;
            continue;
        }
        LandmarkSite& site = sites[n++];
        site.column = column;
        site.row = row;
        site.cover = Cover(map, column, row);
        site.quality = static_cast<uint8_t>(best * 100 / kFullWeightSum);
        ClearAround(&sums, *field, site);
    }
    ShortMapFree(&sums);
    return n;
}

int32_t CutPatch(const MatcherImage& image, int32_t x, int32_t y, uint8_t packed[kPackedPatchSize]) {
    const int32_t lo = image.border;
    const int32_t right = image.width - image.border;
    const int32_t bottom = image.height - image.border;
    const int32_t half = kPatchSide / 2;
    if (x + half <= lo || y + half <= lo || x - half >= right || y - half >= bottom) return kOfmBadGeometry;
    uint8_t pixels[kPatchSide * kPatchSide];
    for (int32_t r = 0; r < kPatchSide; ++r)
        for (int32_t c = 0; c < kPatchSide; ++c) {
            const int32_t px = x - half + c, py = y - half + r;
            const bool inside = px >= lo && py >= lo && px < right && py < bottom;
            pixels[r * kPatchSide + c] = inside ? image.pixels[py * image.width + px] : kPatchOutside;
        }
    EncodePatch(pixels, packed);
    return kOfmOk;
}

}  // namespace ofm
