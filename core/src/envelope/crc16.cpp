#include "envelope/crc16.h"

#include <array>

namespace {

constexpr std::array<uint16_t, 16> MakeNibbleTable() {
    std::array<uint16_t, 16> table{};
    for (uint16_t n = 0; n < 16; ++n) {
        uint16_t crc = n;
        for (int bit = 0; bit < 4; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
        table[n] = crc;
    }
    return table;
}

constexpr std::array<uint16_t, 16> kNibbleTable = MakeNibbleTable();

}  // namespace

uint16_t QVCrc16Arc(const uint8_t* bytes, std::size_t length) {
    uint16_t crc = 0;
    for (std::size_t i = 0; i < length; ++i) {
        crc = static_cast<uint16_t>((crc >> 4) ^ kNibbleTable[(crc ^ bytes[i]) & 0xF]);
        crc = static_cast<uint16_t>((crc >> 4) ^ kNibbleTable[(crc ^ (bytes[i] >> 4)) & 0xF]);
    }
    return crc;
}
