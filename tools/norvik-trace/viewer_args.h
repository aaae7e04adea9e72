#pragma once
// The viewer's vocabulary on its command line: modules by number or name,
// masks by number or by level names, and output that is safe on a terminal.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace norviktrace {

// "2" or "Ops Mgr" (names compare without regard to case).
std::optional<uint32_t> parseModule(std::string_view text);
// "0xFC000000", "4227858432", or level names joined by '+' or ','
// ("Fatal+Warning+API Result"); "none" is 0.
std::optional<uint32_t> parseMask(std::string_view text);
// Text from shared memory with every control byte written as \xNN, so that
// no trace line can move the cursor or forge another line.
std::string printable(std::string_view text);

}  // namespace norviktrace
