#include "etrace/trace_line.h"

#include <charconv>
#include <cstring>

namespace etrace {
namespace {

// Room for "0x" and eight hex digits, or a sign and ten decimal digits.
constexpr std::size_t kNumberSize = 12;

std::size_t formatNumber(char (&out)[kNumberSize], uint32_t bits, bool decimal, bool isSigned) {
    char* end;
    if (decimal) {
        end = isSigned ? std::to_chars(out, out + kNumberSize, static_cast<int32_t>(bits)).ptr
                       : std::to_chars(out, out + kNumberSize, bits).ptr;
    } else {
        out[0] = '0';
        out[1] = 'x';
        end = std::to_chars(out + 2, out + kNumberSize, bits, 16).ptr;
    }
    return static_cast<std::size_t>(end - out);
}

}  // namespace

uint32_t composeLine(char (&out)[kLineSize], uint32_t tick, bool decimal, std::string_view text,
                     const uint32_t* value) {
    text = text.substr(0, text.find('\0'));
    char number[kNumberSize];

    // A tick count is never negative: it is printed unsigned in both notations.
    std::size_t length = formatNumber(number, tick, decimal, false);
    std::memcpy(out, number, length);
    out[length++] = ' ';

    if (length + text.size() < kTextLimit) {
        std::memcpy(out + length, text.data(), text.size());
        length += text.size();
    }

    if (value) {
        const std::size_t digits = formatNumber(number, *value, decimal, true);
        if (length + 1 + digits < kLineSize) {
            out[length++] = ' ';
            std::memcpy(out + length, number, digits);
            length += digits;
        }
    }
    out[length] = '\0';
    return static_cast<uint32_t>(length);
}

}  // namespace etrace
