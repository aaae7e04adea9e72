#pragma once
// Trace lines of the heaps (module 7). They go to the platform's event sink,
// which the trace channel installs itself as once it exists.
#include <cstdint>
#include <string_view>

namespace heaptrace {

constexpr uint32_t kModule = 7;
constexpr uint32_t kCritical = 0x40000000;
constexpr uint32_t kInfo = 0x04000000;

// `text` followed by the address in question.
void address(uint32_t level, std::string_view text, const void* at);
// `text` followed by a number (a system error code).
void number(uint32_t level, std::string_view text, int64_t value);
void plain(uint32_t level, std::string_view text);

}  // namespace heaptrace
