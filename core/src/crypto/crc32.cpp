#include "core/crc32.h"

#include <array>
#include <cstring>

namespace {

constexpr uint32_t kPolynomial = 0x04C11DB7;

// kTables[0] is the classic byte table: the register change of one byte fed
// into an empty register. kTables[k][b] is the same byte followed by k zero
// bytes, which lets the loop below take eight bytes per step (slicing-by-8).
using Tables = std::array<std::array<uint32_t, 256>, 8>;

constexpr Tables MakeTables() {
    Tables t{};
    for (uint32_t b = 0; b < 256; ++b) {
        uint32_t r = b << 24;
        for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) ? (r << 1) ^ kPolynomial : (r << 1);
        t[0][b] = r;
    }
    for (std::size_t k = 1; k < 8; ++k)
        for (uint32_t b = 0; b < 256; ++b) t[k][b] = (t[k - 1][b] << 8) ^ t[0][t[k - 1][b] >> 24];
    return t;
}

constexpr Tables kTables = MakeTables();

inline uint32_t LoadBigEndian(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

CQVCrc32::CQVCrc32() : m_register(0xFFFFFFFFu) {}

uint32_t CQVCrc32::Reset() {
    const uint32_t old = m_register;
    m_register = 0xFFFFFFFFu;
    return old;
}

uint32_t CQVCrc32::Update(const void* bytes, int32_t length) {
    if (length <= 0 || bytes == nullptr) return m_register;
    const auto* p = static_cast<const uint8_t*>(bytes);
    std::size_t n = static_cast<std::size_t>(length);
    uint32_t r = m_register;
    const auto& t = kTables;
    for (; n >= 8; n -= 8, p += 8) {
        const uint32_t x = r ^ LoadBigEndian(p);
        r = t[7][x >> 24] ^ t[6][(x >> 16) & 0xFF] ^ t[5][(x >> 8) & 0xFF] ^ t[4][x & 0xFF] ^
            t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    }
    for (; n > 0; --n, ++p) r = (r << 8) ^ t[0][(r >> 24) ^ *p];
    m_register = r;
    return r;
}
