#pragma once
// The orientation-field library's view of an adapter's image, shared by the
// M2 and Combo adapters.
#include "core/matcher/m2_matcher.h"
#include "ofmatch/ofmatch.h"

inline MatcherImage QVMatcherImageOf(const QVM2Image& image) {
    MatcherImage m{};
    ClearMatcherImage(&m);
    m.width = image.width;
    m.height = image.height;
    m.border = 0;
    m.is500dpi = image.is500dpi ? 1 : 0;
    // The library only reads the pixels of an image it is handed.
    m.pixels = const_cast<uint8_t*>(image.pixels);
    return m;
}
