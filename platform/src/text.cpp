#include "plat/text.h"

#include <cstdint>

namespace plat {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point from UTF-16 at `i`, advancing `i`.
char32_t decodeUtf16(std::u16string_view s, std::size_t& i) {
    char32_t c = s[i++];
    if (c >= 0xD800 && c <= 0xDBFF) {
        if (i < s.size() && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
            char32_t lo = s[i++];
            return 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
        }
        return kReplacement;
    }
    if (c >= 0xDC00 && c <= 0xDFFF) return kReplacement;
    return c;
}

// Decodes one code point from UTF-8 at `i`, advancing `i` past what it used.
char32_t decodeUtf8(std::string_view s, std::size_t& i) {
    auto b0 = static_cast<unsigned char>(s[i++]);
    if (b0 < 0x80) return b0;
    int extra;
    char32_t c;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) { extra = 1; c = b0 & 0x1F; min = 0x80; }
    else if ((b0 & 0xF0) == 0xE0) { extra = 2; c = b0 & 0x0F; min = 0x800; }
    else if ((b0 & 0xF8) == 0xF0) { extra = 3; c = b0 & 0x07; min = 0x10000; }
    else return kReplacement;
    for (int k = 0; k < extra; ++k) {
        if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return kReplacement;
        c = (c << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return kReplacement;
    return c;
}

std::size_t encodeUtf8(char32_t c, char out[4]) {
    if (c < 0x80) { out[0] = static_cast<char>(c); return 1; }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

std::size_t encodeUtf16(char32_t c, char16_t out[2]) {
    if (c < 0x10000) { out[0] = static_cast<char16_t>(c); return 1; }
    c -= 0x10000;
    out[0] = static_cast<char16_t>(0xD800 + (c >> 10));
    out[1] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    return 2;
}

template <class S>
S untilNul(S s) {
    auto n = s.find(typename S::value_type(0));
    return n == S::npos ? s : s.substr(0, n);
}

}  // namespace

TextResult wideToNarrow(char* dst, std::size_t dstBytes, std::u16string_view src) {
    TextResult r;
    if (dstBytes == 0) { r.truncated = !untilNul(src).empty(); return r; }
    src = untilNul(src);
    std::size_t i = 0;
    while (i < src.size()) {
        char buf[4];
        std::size_t n = encodeUtf8(decodeUtf16(src, i), buf);
        if (r.length + n + 1 > dstBytes) { r.truncated = true; break; }
        for (std::size_t k = 0; k < n; ++k) dst[r.length++] = buf[k];
    }
    dst[r.length] = '\0';
    return r;
}

TextResult narrowToWide(char16_t* dst, std::size_t dstUnits, std::string_view src) {
    TextResult r;
    if (dstUnits == 0) { r.truncated = !untilNul(src).empty(); return r; }
    src = untilNul(src);
    std::size_t i = 0;
    while (i < src.size()) {
        char16_t buf[2];
        std::size_t n = encodeUtf16(decodeUtf8(src, i), buf);
        if (r.length + n + 1 > dstUnits) { r.truncated = true; break; }
        for (std::size_t k = 0; k < n; ++k) dst[r.length++] = buf[k];
    }
    dst[r.length] = u'\0';
    return r;
}

std::string toNarrow(std::u16string_view src) {
    src = untilNul(src);
    std::string out;
    out.reserve(src.size());
    for (std::size_t i = 0; i < src.size();) {
        char buf[4];
        out.append(buf, encodeUtf8(decodeUtf16(src, i), buf));
    }
    return out;
}

std::u16string toWide(std::string_view src) {
    src = untilNul(src);
    std::u16string out;
    out.reserve(src.size());
    for (std::size_t i = 0; i < src.size();) {
        char16_t buf[2];
        out.append(buf, encodeUtf16(decodeUtf8(src, i), buf));
    }
    return out;
}

std::size_t wideLength(const char16_t* s, std::size_t maxUnits) {
    std::size_t n = 0;
    while (n < maxUnits && s[n] != u'\0') ++n;
    return n;
}

}  // namespace plat
