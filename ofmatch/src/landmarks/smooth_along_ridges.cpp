#include <cstring>

#include "ofmatch/landmarks.h"
#include "ofmatch/status.h"

namespace {

struct Step {
    int32_t dx;
    int32_t dy;
};
// Unit steps by quarter-turn sector of a map angle (rows run downward, so
// a rising direction steps to the row above).
constexpr Step kSectorStep[4] = {{1, 0}, {1, -1}, {0, -1}, {-1, -1}};

bool MapTilesImage(const MatcherImage& image, const OrientationMap& map) {
    return map.columns * 4 == image.width - 2 * image.border && map.rows * 4 == image.height - 2 * image.border;
}

// Along the ridge (the nearest sector) weighs 4, the two sectors that
// bracket the direction 1 each, the pixel itself 24.
uint8_t AlongRidge(const uint8_t* p, int32_t stride, int32_t angle) {
    const Step d1 = kSectorStep[((angle + 32) / 64) % 4];
    const Step d2 = kSectorStep[angle / 64];
    const Step d3 = kSectorStep[(angle / 64 + 1) % 4];
    auto at = [&](Step s, int32_t sign) { return static_cast<int32_t>(p[sign * (s.dy * stride + s.dx)]); };
    const int32_t sum = 24 * p[0] + 4 * (at(d1, 1) + at(d1, -1)) + at(d2, 1) + at(d2, -1) + at(d3, 1) + at(d3, -1);
    return static_cast<uint8_t>(sum / 36);
}

uint8_t Isotropic(const uint8_t* p, int32_t stride) {
    const int32_t sum = 9 * p[0] + p[-stride - 1] + p[-stride] + p[-stride + 1] + p[-1] + p[1] + p[stride - 1] +
                        p[stride] + p[stride + 1];
    return static_cast<uint8_t>(sum / 17);
}

}  // namespace

int32_t SmoothAlongRidges(const MatcherImage* source, const OrientationMap* map, MatcherImage* destination) {
    if (!MapTilesImage(*source, *map) || destination->width != source->width ||
        destination->height != source->height || source->pixels == nullptr || destination->pixels == nullptr)
        return kOfmBadGeometry;
    const int32_t w = source->width;
    const int32_t h = source->height;
    std::memcpy(destination->pixels, source->pixels, static_cast<size_t>(w) * h);
    for (int32_t br = 0; br < map->rows; ++br)
        for (int32_t bc = 0; bc < map->columns; ++bc) {
            const int32_t angle = map->cells[br * map->columns + bc];
            const int32_t top = br * 4 + source->border > 1 ? br * 4 + source->border : 1;
            const int32_t bottom = br * 4 + source->border + 3 < h - 2 ? br * 4 + source->border + 3 : h - 2;
            const int32_t left = bc * 4 + source->border > 1 ? bc * 4 + source->border : 1;
            const int32_t right = bc * 4 + source->border + 3 < w - 2 ? bc * 4 + source->border + 3 : w - 2;
            for (int32_t y = top; y <= bottom; ++y)
                for (int32_t x = left; x <= right; ++x) {
                    const uint8_t* p = source->pixels + y * w + x;
                    destination->pixels[y * w + x] = angle != 0 ? AlongRidge(p, w, angle) : Isotropic(p, w);
                }
        }
    return kOfmOk;
}
