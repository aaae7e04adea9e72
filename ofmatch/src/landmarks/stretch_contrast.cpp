#include "ofmatch/landmarks.h"

namespace {

struct Levels {
    int32_t lo;
    int32_t hi;
};

// Quartile-like levels of the window's histogram. lo is looked for only
// below loMax; the levels up to hiMin then count without a test, so hi is
// always above hiMin.
Levels FindLevels(const int32_t histogram[256], int32_t window, int32_t loMax, int32_t hiMin) {
    const int32_t area = window * window;
    const int32_t lowCount = (25 * area + 50) / 100;
    const int32_t highCount = (75 * area + 50) / 100;
    Levels levels{loMax, 255};
    int32_t cumulative = 0;
    int32_t g = 0;
    for (; g < loMax; ++g) {
        cumulative += histogram[g];
        if (cumulative > lowCount) {
            levels.lo = g;
            ++g;
            break;
        }
    }
    for (; g <= hiMin && g < 256; ++g) cumulative += histogram[g];
    for (; g < 256; ++g) {
        cumulative += histogram[g];
        if (cumulative > highCount) {
            levels.hi = g;
            break;
        }
    }
    if (levels.lo >= levels.hi) {
        if (levels.lo > 0) --levels.lo;
        if (levels.hi < 255) ++levels.hi;
    }
    return levels;
}

}  // namespace

void StretchContrast(MatcherImage* image, int32_t window, int32_t loMax, int32_t hiMin) {
    const int32_t w = image->width;
    const int32_t h = image->height;
    int32_t histogram[256] = {};
    const int32_t x0 = (w - window) / 2 > 0 ? (w - window) / 2 : 0;
    const int32_t y0 = (h - window) / 2 > 0 ? (h - window) / 2 : 0;
    for (int32_t y = y0; y < y0 + window && y < h; ++y)
        for (int32_t x = x0; x < x0 + window && x < w; ++x) ++histogram[image->pixels[y * w + x]];
    const Levels levels = FindLevels(histogram, window, loMax, hiMin);
    const int32_t range = levels.hi - levels.lo;
    if (range <= 0) return;
    for (int32_t y = image->border; y < h - image->border; ++y)
        for (int32_t x = image->border; x < w - image->border; ++x) {
            uint8_t& p = image->pixels[y * w + x];
            int32_t v = ((p - levels.lo) * 255 + range / 2) / range;
            p = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
}
