#pragma once
// The gain controllers' trace lines, as the sensor manager's module.
#include <cstdint>

#include "core/etrace.h"

namespace gaintrace {

inline void Trace(uint32_t level, const char* text) {
    if (CQVETrace* trace = QVGetETrace()) trace->QVETrace(QV_TRACE_SENSOR_MGR, level, text);
}

inline void TraceDword(uint32_t level, const char* text, uint32_t value) {
    if (CQVETrace* trace = QVGetETrace()) trace->QVETraceDword(QV_TRACE_SENSOR_MGR, level, text, &value);
}

}  // namespace gaintrace
