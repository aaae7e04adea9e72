#include "ofmatch/fixedpoint.h"
#include "ofmatch/image.h"
#include "ofmatch/status.h"

namespace {

// Bilinear sample of the source at (sx, sy) in 1/128 pixel.
uint8_t Sample(const MatcherImage& src, int32_t sx, int32_t sy) {
    const int32_t w = src.width;
    const int32_t h = src.height;
    if (sx < -64 || sx > 128 * w - 65 || sy < -64 || sy > 128 * h - 65) return 0;
    const int32_t x0 = sx < 0 ? 0 : sx / 128;
    const int32_t y0 = sy < 0 ? 0 : sy / 128;
    const int32_t x1 = x0 == w - 1 ? x0 : (sx + 127) / 128;
    const int32_t y1 = y0 == h - 1 ? y0 : (sy + 127) / 128;
    const int32_t fx = x0 == x1 ? 0 : sx - 128 * x0;
    const int32_t fy = y0 == y1 ? 0 : sy - 128 * y0;
    const int32_t a = src.pixels[y0 * w + x0];
    const int32_t b = src.pixels[y0 * w + x1];
    const int32_t c = src.pixels[y1 * w + x1];
    const int32_t d = src.pixels[y1 * w + x0];
    const int32_t g = ((b - a) * fx + (d - a) * fy) * 128 + (a + c - b - d) * fx * fy;
    const int32_t v = g >= 0 ? a + (g + 8192) / 16384 : a + (g - 8191) / 16384;
    return static_cast<uint8_t>(v);
}

}  // namespace

int32_t RotateImage(int32_t angle, const MatcherImage* source, MatcherImage* destination) {
    if (source->pixels == nullptr || destination->pixels == nullptr || source->width != destination->width ||
        source->height != destination->height || source->width < 0 || source->height < 0 ||
        source->width > kMaxImageSide || source->height > kMaxImageSide)
        return kOfmBadGeometry;
    const int32_t w = source->width;
    const int32_t h = source->height;
    const int32_t s = FixedSin(angle);
    const int32_t c = FixedCos(angle);
    for (int32_t row = 0; row < h; ++row) {
        const int32_t v = row - h / 2;
        for (int32_t column = 0; column < w; ++column) {
            const int32_t u = column - w / 2;
            const int32_t sx = (w / 2) * 128 + c * u + s * v;
            const int32_t sy = (h / 2) * 128 - s * u + c * v;
            destination->pixels[row * w + column] = Sample(*source, sx, sy);
        }
    }
    return kOfmOk;
}
