#pragma once
// The programs' trace lines: to the stack's trace channel (module 0, level
// 0x20000000) through the platform's report channel, unless a test takes
// them.
#include <functional>
#include <string_view>

namespace apps {

void trace(std::string_view text);
// Replaces where the lines go (an empty function: the trace channel again).
void setTraceSink(std::function<void(std::string_view)> sink);

}  // namespace apps
