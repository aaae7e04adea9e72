#include <cstring>

#include "ofmatch/image.h"
#include "ofmatch/status.h"

int32_t HalveImage(const MatcherImage* source, MatcherImage* destination) {
    if (source->pixels == nullptr || destination->pixels == nullptr || source->width < 0 || source->height < 0 ||
        destination->width < 0 || destination->height < 0 || source->width > kMaxImageSide ||
        source->height > kMaxImageSide || destination->width > kMaxImageSide ||
        destination->height > kMaxImageSide)
        return kOfmBadGeometry;
    const int32_t sw = source->width;
    const int32_t dw = destination->width;
    const int32_t dh = destination->height;
    const int32_t rows = dh < source->height / 2 ? dh : source->height / 2;
    const int32_t columns = dw < sw / 2 ? dw : sw / 2;
    if (rows < dh || columns < dw) std::memset(destination->pixels, 0, static_cast<size_t>(dw) * dh);
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* top = source->pixels + 2 * r * sw;
        const uint8_t* bottom = top + sw;
        for (int32_t c = 0; c < columns; ++c) {
            const int32_t sum = top[2 * c] + top[2 * c + 1] + bottom[2 * c] + bottom[2 * c + 1];
            destination->pixels[r * dw + c] = static_cast<uint8_t>(sum / 4);
        }
    }
    return kOfmOk;
}
