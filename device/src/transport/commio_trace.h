#pragma once
// Trace lines of the transports. Each call names the module and level its
// line is traced at and the text, which begins with the transport's class
// name. The lines are dropped until the transports write to the stack's
// trace channel; nothing is formatted for a dropped line.
#include <cstdint>

namespace commio_trace {

inline constexpr uint32_t kSensorMgr = 1;
inline constexpr uint32_t kChipIO = 9;

inline constexpr uint32_t kCritical = 0x40000000u;
inline constexpr uint32_t kWarning = 0x20000000u;
inline constexpr uint32_t kState = 0x10000000u;
inline constexpr uint32_t kAPIResult = 0x08000000u;
inline constexpr uint32_t kInfo = 0x04000000u;

// "<className><text>"
inline void Trace(uint32_t /*module*/, uint32_t /*level*/, const char* /*className*/, const char* /*text*/) {}
// "<className><text>" followed by a number (a system error, a count, an id).
inline void TraceNumber(uint32_t /*module*/, uint32_t /*level*/, const char* /*className*/, const char* /*text*/,
                        uint32_t /*number*/) {}

}  // namespace commio_trace
