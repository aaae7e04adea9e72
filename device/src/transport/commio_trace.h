#pragma once
// Trace lines of the transports, through the process's trace channel. Each
// line begins with the transport's class name; it is composed only when the
// channel exists and traces that module and level.
#include <cstdint>
#include <string>

#include "core/etrace.h"

namespace commio_trace {

inline constexpr uint32_t kSensorMgr = QV_TRACE_SENSOR_MGR;
inline constexpr uint32_t kChipIO = QV_TRACE_CHIP_IO;

inline constexpr uint32_t kWarning = QV_TRACE_WARNING;
inline constexpr uint32_t kState = QV_TRACE_STATE;
inline constexpr uint32_t kAPIResult = QV_TRACE_API_RESULT;
inline constexpr uint32_t kInfo = QV_TRACE_INFO;

inline CQVETrace* Channel(uint32_t module, uint32_t level) {
    CQVETrace* trace = QVGetETrace();
    return trace && trace->QVIsTraced(module, level) ? trace : nullptr;
}

// "<className><text>"
inline void Trace(uint32_t module, uint32_t level, const char* className, const char* text) {
    if (CQVETrace* trace = Channel(module, level)) trace->QVETrace(module, level, (std::string(className) + text).c_str());
}

// "<className><text>" followed by a number (a system error, a count, an id).
inline void TraceNumber(uint32_t module, uint32_t level, const char* className, const char* text, uint32_t number) {
    if (CQVETrace* trace = Channel(module, level))
        trace->QVETraceDword(module, level, (std::string(className) + text).c_str(), &number);
}

}  // namespace commio_trace
