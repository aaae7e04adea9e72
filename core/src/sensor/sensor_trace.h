#pragma once
// The sensor context's trace lines: module 0, the text as it stands.
#include "core/etrace.h"

namespace sensortrace {

inline void line(uint32_t level, const char* text) { QVETraceFormat(QV_TRACE_SERVICES_MGR, level, "%s", text); }

// The text with "CQVSensorContext::<operation>() " before it.
inline void op(uint32_t level, const char* operation, const char* text) {
    QVETraceFormat(QV_TRACE_SERVICES_MGR, level, "CQVSensorContext::%s() %s", operation, text);
}

inline void withStatus(uint32_t level, const char* text, QVStatus value) {
    QVETraceFormat(QV_TRACE_SERVICES_MGR, level, "%s%u", text, static_cast<unsigned>(static_cast<uint16_t>(value)));
}

}  // namespace sensortrace
