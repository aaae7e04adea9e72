#pragma once
// What a host does to a board, written here from the chip's register
// rules and the block layouts, not from the device layer's code.
#include <cstdint>
#include <numeric>
#include <span>
#include <vector>

namespace boardtest {

inline constexpr uint8_t kReg128 = 0, kReg129 = 1, kThreshold = 5, kRefResist = 4, kMode152 = 24;

inline std::vector<uint8_t> Pairs(std::initializer_list<std::pair<uint8_t, uint8_t>> pairs) {
    std::vector<uint8_t> out;
    for (auto [i, v] : pairs) {
        out.push_back(uint8_t(0x80 | i));
        out.push_back(v);
    }
    return out;
}

// The seed goes out most significant piece first: 4 bits, then four times 7.
inline std::vector<uint8_t> SeedPairs(uint32_t seed) {
    return Pairs({{27, uint8_t(seed >> 28 & 0x0F)}, {28, uint8_t(seed >> 21 & 0x7F)},
                  {29, uint8_t(seed >> 14 & 0x7F)}, {30, uint8_t(seed >> 7 & 0x7F)},
                  {31, uint8_t(seed & 0x7F)}});
}

// A Plessor set to measure as a host does: frequency 3 (138 bits 0-2, the
// other bits as after reset) at its best phase 15 (140).
inline std::vector<uint8_t> PlessorWorkingFrequency() { return Pairs({{10, 0x33}, {12, 15}}); }

inline std::vector<uint8_t> RequestRegisterSet() { return Pairs({{kReg129, 0x00}, {kReg129, 0x02}, {kReg129, 0x00}}); }
inline std::vector<uint8_t> TriggerOneShot() { return Pairs({{kReg129, 0x00}, {kReg129, 0x04}, {kReg129, 0x00}}); }

// A run of 37 pairs {0x80 | i, value} whose index bytes sum as they must.
inline bool IsRegisterSet37(std::span<const uint8_t> b) {
    if (b.size() != 74) return false;
    unsigned sum = 0;
    for (std::size_t i = 0; i < 74; i += 2) sum += b[i];
    return sum == 5402;
}

}  // namespace boardtest
