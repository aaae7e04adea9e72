#include <cstring>

#include "template/template.h"

void vask_pack_codes(const uint16_t* codes, uint8_t* bytes) {
    std::memset(bytes, 0, vaskt::kPart2Codes);
    size_t bit = 0;
    for (int32_t i = 0; i < vaskc::kCodeCount; ++i)
        for (int32_t b = vaskc::kCodeBits - 1; b >= 0; --b, ++bit)
            if ((codes[i] >> b) & 1u) bytes[bit / 8] |= static_cast<uint8_t>(0x80u >> (bit % 8));
}

void vask_unpack_codes(const uint8_t* bytes, uint16_t* codes) {
    size_t bit = 0;
    for (int32_t i = 0; i < vaskc::kCodeCount; ++i) {
        uint16_t c = 0;
        for (int32_t b = 0; b < vaskc::kCodeBits; ++b, ++bit)
            c = static_cast<uint16_t>((c << 1) | ((bytes[bit / 8] >> (7 - bit % 8)) & 1u));
        codes[i] = c;
    }
}

void vask_put_float(uint8_t* p, float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    for (int32_t i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}

float vask_get_float(const uint8_t* p) {
    uint32_t u = 0;
    for (int32_t i = 0; i < 4; ++i) u |= static_cast<uint32_t>(p[i]) << (8 * i);
    float v;
    std::memcpy(&v, &u, 4);
    return v;
}
