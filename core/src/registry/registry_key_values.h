#pragma once
// Stored forms of the three value types and the check that a stored value has
// the shape a caller asked for.
#include <cstdint>
#include <string>
#include <vector>

#include "plat/registry.h"

namespace registry_values {

// The shape a read expects: a type and, for DWORD and binary reads, a size
// (exact, or with `atMost` any size up to it).
struct Want {
    plat::RegType type;
    uint32_t size;       // bytes; ignored for strings
    bool atMost = false; // sizes up to `size` are usable
};

inline bool usable(const plat::RegValue& v, const Want& w) {
    if (v.type != w.type) return false;
    if (w.type == plat::RegType::Sz) return true;
    return w.atMost ? v.data.size() <= w.size : v.data.size() == w.size;
}

inline std::vector<uint8_t> encodeDword(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

inline uint32_t decodeDword(const std::vector<uint8_t>& d) {
    return d[0] | (uint32_t(d[1]) << 8) | (uint32_t(d[2]) << 16) | (uint32_t(d[3]) << 24);
}

// REG_SZ: UTF-16LE code units with the terminating NUL.
inline std::vector<uint8_t> encodeText(std::u16string_view s) {
    std::vector<uint8_t> out;
    out.reserve(2 * (s.size() + 1));
    for (char16_t c : s) {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

// Up to the first NUL; a value stored without one (or with an odd trailing
// byte) still reads as the text it holds.
inline std::u16string decodeText(const std::vector<uint8_t>& d) {
    std::u16string out;
    for (std::size_t i = 0; i + 1 < d.size(); i += 2) {
        char16_t c = static_cast<char16_t>(d[i] | (d[i + 1] << 8));
        if (c == 0) break;
        out.push_back(c);
    }
    return out;
}

}  // namespace registry_values
