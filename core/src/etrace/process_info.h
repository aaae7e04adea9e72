#pragma once
// What the trace channel needs to know about processes. Kept in one file
// because it is the only place the channel asks the operating system itself.
#include <cstdint>
#include <string>

namespace etrace {

uint32_t currentProcessId();
// The program's arguments, its path first, joined by blanks.
std::string currentCommandLine();
// Whether a process of this id runs (a zombie that nobody has reaped yet
// has ended, and counts as gone).
bool processExists(uint32_t pid);

}  // namespace etrace
