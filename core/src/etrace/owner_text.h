#pragma once
// The owner text of a trace slot: the owning program's command line, "-"
// and its process id, in 255 bytes and a NUL. A long command line is cut so
// that the process id always fits, since the id is what tells a live owner
// from a dead one.
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/trace/etrace_slot.h"

namespace etrace {

// The id is written in the channel's notation ("0x1a2f", or "6703" in decimal).
void makeOwnerText(char (&owner)[kQVETraceOwnerSize], std::string_view commandLine, uint32_t pid, bool decimal);

// The process id after the owner text's last "-", in either notation;
// nothing when the text does not end in one.
std::optional<uint32_t> ownerProcessId(std::string_view owner);

}  // namespace etrace
