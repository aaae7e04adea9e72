#pragma once
// The programs' trace lines: to the stack's trace channel (module 0, at the
// level given) through the platform's report channel, unless a test takes
// them.
#include <cstdint>
#include <functional>
#include <string_view>

namespace apps {

inline constexpr uint32_t kTraceCritical = 0x40000000u;
inline constexpr uint32_t kTraceWarning = 0x20000000u;

void trace(std::string_view text, uint32_t level = kTraceWarning);
// Replaces where the lines go (an empty function: the trace channel again).
void setTraceSink(std::function<void(uint32_t level, std::string_view text)> sink);

}  // namespace apps
