#include "image_mark.h"

#include <cstring>

#include "core/imageitem/image_item.h"

namespace imagemark {

void Write(uint8_t* pixels, std::size_t count, uint32_t mark) {
    for (std::size_t i = 0; i < kQVImageMarkPixels; ++i) {
        uint8_t& px = pixels[count - 1 - i];
        px = static_cast<uint8_t>((px & 0xFC) | ((mark >> (30 - 2 * i)) & 0x03));
    }
}

uint32_t Read(const uint8_t* pixels, std::size_t count) {
    uint32_t mark = 0;
    for (std::size_t i = 0; i < kQVImageMarkPixels; ++i) mark |= uint32_t{pixels[count - 1 - i] & 0x03u} << (30 - 2 * i);
    return mark;
}

bool Compute(QVAes256Key& markKey, uint16_t columns, uint16_t rows, const uint8_t* pixels, uint32_t& mark) {
    const std::size_t count = std::size_t{columns} * rows;
    const std::size_t covered = count - kQVImageMarkPixels;
    const uint8_t geometry[4] = {static_cast<uint8_t>(columns), static_cast<uint8_t>(columns >> 8),
                                 static_cast<uint8_t>(rows), static_cast<uint8_t>(rows >> 8)};
    uint8_t carriers[kQVImageMarkPixels];
    for (std::size_t i = 0; i < kQVImageMarkPixels; ++i) carriers[i] = pixels[covered + i] & 0xFC;

    QVAesCmac cmac(markKey);
    uint8_t tag[kQVAesBlock];
    if (!cmac.Update(geometry, sizeof geometry) || !cmac.Update(pixels, covered) ||
        !cmac.Update(carriers, sizeof carriers) || !cmac.Final(tag))
        return false;
    mark = uint32_t{tag[0]} | (uint32_t{tag[1]} << 8) | (uint32_t{tag[2]} << 16) | (uint32_t{tag[3]} << 24);
    return true;
}

}  // namespace imagemark
