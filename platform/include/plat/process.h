#pragma once
// What the stack needs to know about processes: its own id and command line,
// and whether another process still runs.
#include <cstdint>
#include <string>

namespace plat {

uint32_t processId();
// The program's arguments, its path first, joined by blanks.
std::string commandLine();
// Whether a process of this id runs (a zombie that nobody has reaped yet
// has ended, and counts as gone; one under another account counts as running).
bool processExists(uint32_t pid);

}  // namespace plat
