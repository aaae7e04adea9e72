#pragma once
// Text conversion between the stack's wide strings (UTF-16, char16_t) and
// 8-bit strings, whose code page on this platform is UTF-8.
//
// The bounded forms write into fixed buffers as the stack's records need them.
// Their limits count buffer elements (bytes for 8-bit buffers, code units for
// wide ones) including the terminating NUL. They always terminate a buffer of
// at least one element, cut only between whole characters, and report whether
// anything was cut. Malformed input (a lone surrogate, an invalid UTF-8
// sequence) becomes U+FFFD.
#include <cstddef>
#include <string>
#include <string_view>

namespace plat {

struct TextResult {
    std::size_t length = 0;  // elements written, without the NUL
    bool truncated = false;  // the source did not fit
};

// Converts until the end of `src` or its first NUL.
TextResult wideToNarrow(char* dst, std::size_t dstBytes, std::u16string_view src);
TextResult narrowToWide(char16_t* dst, std::size_t dstUnits, std::string_view src);

std::string toNarrow(std::u16string_view src);
std::u16string toWide(std::string_view src);

// Length of a NUL-terminated wide string, reading at most `maxUnits` units.
std::size_t wideLength(const char16_t* s, std::size_t maxUnits);

}  // namespace plat
