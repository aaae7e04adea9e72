#pragma once
// Tunable constants of the trace channel.
#include <cstddef>
#include <cstdint>

namespace etrace {

// A line, its NUL included, never needs more.
inline constexpr std::size_t kLineSize = 256;
// Caller text is kept only while the line so far and the text stay below this.
inline constexpr std::size_t kTextLimit = 255;
// Lines are dropped while the slot heap has less room than this, so that a
// viewer that falls behind still finds room to send control messages.
inline constexpr uint32_t kMinFreeBytes = 4096;
// A record that cannot be allocated is tried once more after this pause.
inline constexpr uint32_t kRecordRetryMs = 1;

}  // namespace etrace

namespace etrace {

// Control messages applied in one pass at most, so that a damaged control
// queue can never hold a tracing thread.
inline constexpr int kMaxControlMsgsPerPass = 1024;

}  // namespace etrace
