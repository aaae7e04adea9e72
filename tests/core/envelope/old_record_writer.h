#pragma once
// Old template records of types 22 and 23 made straight from their layout:
// the fields, a bitwise CRC-16/ARC, and Blowfish under the old-record key of
// the key file in force.
#include <cstdint>
#include <vector>

#include "crypto/blowfish.h"
#include "crypto/keyfile.h"

namespace oldrecord {

inline uint16_t BitwiseCrc16Arc(const uint8_t* p, std::size_t n) {
    uint16_t crc = 0;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

struct Layout {
    uint16_t type;
    uint32_t size, crcAt, templateBytes;
};
inline constexpr Layout kSmall{22, 384, 375, 348};
inline constexpr Layout kFull{23, 2384, 2379, 2352};

// The record in clear; `templateBytes` go in at byte 10.
inline std::vector<uint8_t> Plain(const Layout& layout, const std::vector<uint8_t>& templateBytes) {
    std::vector<uint8_t> r(layout.size, 0x5C);  // bytes the layout leaves alone hold anything
    auto put16 = [&](std::size_t at, uint16_t v) {
        r[at] = uint8_t(v);
        r[at + 1] = uint8_t(v >> 8);
    };
    put16(0, layout.type);
    put16(2, layout.type);
    put16(8, uint16_t(layout.size));
    std::copy(templateBytes.begin(), templateBytes.end(), r.begin() + 10);
    return r;
}

// Fills the CRC field of a record in clear.
inline void Seal(std::vector<uint8_t>& r, const Layout& layout) {
    const uint32_t crc = BitwiseCrc16Arc(r.data(), layout.crcAt);
    for (int i = 0; i < 4; ++i) r[layout.crcAt + i] = uint8_t(crc >> (8 * i));
}

inline std::vector<uint8_t> Encipher(std::vector<uint8_t> r) {
    const QVKeyMaterial* keys = QVInstallationKeys();
    const QVBlowfish cipher(keys->oldRecordKey, sizeof keys->oldRecordKey);
    for (std::size_t at = 0; at + 8 <= r.size(); at += 8) cipher.EncipherBlock(r.data() + at);
    return r;
}

inline std::vector<uint8_t> Make(const Layout& layout, const std::vector<uint8_t>& templateBytes) {
    std::vector<uint8_t> r = Plain(layout, templateBytes);
    Seal(r, layout);
    return Encipher(r);
}

}  // namespace oldrecord
