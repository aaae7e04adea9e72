#pragma once
// A generated impression as the image item a sensor would have posted, for
// tests and benchmarks that feed matchers without a board. Programs that
// include this link core and emulator.
#include <cstring>
#include <memory>
#include <stdexcept>

#include "core/imageitem/image_item.h"
#include "emu/fingergen.h"

namespace testsupport {

inline std::unique_ptr<QVImageItem> ImageItemOf(const emu::Impression& impression) {
    auto item = std::make_unique<QVImageItem>();
    if (impression.pixels.size() > sizeof item->pixels) throw std::length_error("impression larger than an image item");
    item->pixelOffset = kQVImagePixelOffset;
    item->columns = impression.geometry.width;
    item->rows = impression.geometry.height;
    item->resolutionDpi = impression.geometry.dpi;
    std::memcpy(item->pixels, impression.pixels.data(), impression.pixels.size());
    return item;
}

}  // namespace testsupport
