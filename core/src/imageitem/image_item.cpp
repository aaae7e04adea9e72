#include "core/imageitem/image_item.h"

#include <cstring>

namespace {

struct Geometry {
    uint32_t pixelOffset;
    uint16_t columns;
    uint16_t rows;
};

Geometry ReadGeometry(const void* item) {
    Geometry g;
    std::memcpy(&g, item, sizeof g);
    return g;
}

}  // namespace

bool QVIsImageItemSound(const void* item) {
    if (item == nullptr) return false;
    const Geometry g = ReadGeometry(item);
    const std::size_t pixels = std::size_t{g.columns} * g.rows;
    return g.pixelOffset == kQVImagePixelOffset && g.columns >= 1 && g.columns <= kQVImageMaxSide && g.rows >= 1 &&
           g.rows <= kQVImageMaxSide && pixels <= kQVImageMaxPixels && pixels >= kQVImageMinPixels;
}

std::size_t QVImagePixelCount(const void* item) {
    const Geometry g = ReadGeometry(item);
    return std::size_t{g.columns} * g.rows;
}
