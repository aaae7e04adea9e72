#pragma once
// The text of one trace line: the tick count, a blank, the caller's text,
// and for the calls with a value a blank and the value, in hexadecimal
// ("0x1e240") or decimal by the channel's flag.
#include <cstdint>
#include <string_view>

#include "etrace/tuning.h"

namespace etrace {

// Writes the NUL-terminated line into `out` and returns its length. The
// text is left out when it would take the line to 255 characters or more,
// the value when it would take it to 256. Values print as the 32-bit
// pattern in hexadecimal, or as a signed number in decimal.
uint32_t composeLine(char (&out)[kLineSize], uint32_t tick, bool decimal, std::string_view text,
                     const uint32_t* value);

}  // namespace etrace
