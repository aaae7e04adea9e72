#include <cstring>

#include "ofmatch/allocate.h"
#include "ofmatch/image.h"
#include "ofmatch/status.h"

void ClearMatcherImage(MatcherImage* image) {
    image->width = 0;
    image->height = 0;
    image->border = 0;
    image->is500dpi = 0;
    image->pixels = nullptr;
}

int32_t AllocMatcherImage(int16_t width, int16_t height, MatcherImage* image) {
    ClearMatcherImage(image);
    if (width < 0 || height < 0) return kOfmBadGeometry;
    image->width = width;
    image->height = height;
    const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height);
    image->pixels = static_cast<uint8_t*>(ofm::Allocate(size > 0 ? size : 1));
    return image->pixels != nullptr ? kOfmOk : kOfmOutOfMemory;
}

void FreeMatcherImage(MatcherImage* image) {
    ofm::Release(image->pixels);
    image->pixels = nullptr;
}

int32_t MatcherImageUsable(const MatcherImage* image) {
    return image->pixels != nullptr && image->width >= 0 && image->height >= 0 && image->border >= 0 &&
           image->width <= kMaxImageSide && image->height <= kMaxImageSide;
}

int32_t SameImageGeometry(const MatcherImage* a, const MatcherImage* b) {
    return a->width == b->width && a->height == b->height && a->border == b->border && a->is500dpi == b->is500dpi;
}

int32_t CopyMatcherImage(const MatcherImage* source, MatcherImage* destination) {
    FreeMatcherImage(destination);
    const int32_t status = AllocMatcherImage(source->width, source->height, destination);
    destination->border = source->border;
    destination->is500dpi = source->is500dpi;
    if (status != kOfmOk) return status;
    std::memcpy(destination->pixels, source->pixels,
                static_cast<size_t>(source->width) * static_cast<size_t>(source->height));
    return kOfmOk;
}
