#pragma once
// Tunable constants of the in-process queues.
#include <cstdint>

namespace queuetuning {

// A record that cannot be allocated is retried every kAllocRetryMs, at most
// kAllocRetries times (about a second), so a lasting shortage of memory
// fails the post instead of hanging every poster.
inline constexpr uint32_t kAllocRetryMs = 1;
inline constexpr uint32_t kAllocRetries = 1000;

}  // namespace queuetuning
