#include "core/krypto.h"

uint32_t QVKeyOffsetFor(uint32_t keyId, uint32_t keyMask, uint32_t tickCount) {
    const uint32_t selector = keyId == keyMask ? (tickCount & 0xFFFF) : ((keyId ^ keyMask) & 0xFFFF);
    const uint32_t offset = selector & 0xFFF;
    return offset == 0 ? 1 : offset;
}

void QVKeyMaterialAt(const uint8_t* table, uint32_t offset, uint32_t keyMask, uint8_t out[kQVAes256KeyBytes]) {
    const uint8_t* src = table + offset;
    for (std::size_t w = 0; w < kQVAes256KeyBytes / 4; ++w) {
        for (std::size_t b = 0; b < 4; ++b)
            out[4 * w + b] = static_cast<uint8_t>(src[4 * w + b] ^ (keyMask >> (8 * b)));
    }
}
