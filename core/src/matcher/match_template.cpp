#include "matcher/match_template.h"

#include <cstring>

namespace {

// The header, the pixel count and the template length of the item whose
// header starts at `header`; 0 when that header is not a sound item's.
uint32_t templateLength(const void* header) {
    if (!QVIsImageItemSound(header)) return 0;
    return kQVImagePixelOffset + static_cast<uint32_t>(QVImagePixelCount(header) / 2);
}

}  // namespace

uint16_t QVGetMatchTemplateLength(const QVImageItem* item) {
    const std::size_t pixels = item ? std::size_t{item->columns} * item->rows : kQVImageMaxPixels;
    return static_cast<uint16_t>(kQVImagePixelOffset + pixels / 2);
}

uint8_t QVPackPixel(uint8_t pixel) { return pixel < 232 ? static_cast<uint8_t>((pixel + 8) >> 4) : uint8_t{0x0F}; }

QVStatus QVPackMatchTemplate(const QVImageItem* item, uint32_t type, QVTemplateTarget* out) {
    if (!item || !out || !out->descriptor.data) return QV_NULL_POINTER;
    const uint32_t length = templateLength(item);
    if (length == 0) return QV_BAD_ITEM_TYPE;
    if (out->capacity < length) {
        out->descriptor.length = 0;
        return QV_BUFFER_TOO_SMALL;
    }
    uint8_t* data = out->descriptor.data;
    std::memcpy(data, item, kQVImagePixelOffset);
    const uint8_t* pixel = item->pixels;
    for (uint32_t i = kQVImagePixelOffset; i < length; ++i, pixel += 2)
        data[i] = static_cast<uint8_t>(QVPackPixel(pixel[0]) << 4 | QVPackPixel(pixel[1]));
    out->descriptor.type = type;
    out->descriptor.length = length;
    return QV_OK;
}

QVStatus QVUnpackMatchTemplate(const QVTemplateData* matchTemplate, QVImageItem* item) {
    if (!matchTemplate || !matchTemplate->data || !item) return QV_NULL_POINTER;
    const uint8_t* data = matchTemplate->data;
    if (matchTemplate->length < kQVImagePixelOffset || templateLength(data) != matchTemplate->length)
        return QV_FUNCTION_FAILED;
    std::memcpy(item, data, kQVImagePixelOffset);
    uint8_t* pixel = item->pixels;
    for (uint32_t i = kQVImagePixelOffset; i < matchTemplate->length; ++i) {
        *pixel++ = data[i] & 0xF0;
        *pixel++ = static_cast<uint8_t>(data[i] << 4);
    }
    return QV_OK;
}
