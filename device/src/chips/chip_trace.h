#pragma once
// The chip layer's trace lines, through the process's trace channel.
#include <cstdint>

#include "core/etrace.h"

namespace chiptrace {

inline void Text(uint32_t module, uint32_t level, const char* text) {
    if (CQVETrace* trace = QVGetETrace()) trace->QVETrace(module, level, text);
}

inline void Dword(uint32_t module, uint32_t level, const char* text, uint32_t value) {
    if (CQVETrace* trace = QVGetETrace()) trace->QVETraceDword(module, level, text, &value);
}

inline void Status(uint32_t module, uint32_t level, const char* text, int16_t status) {
    if (CQVETrace* trace = QVGetETrace()) trace->QVETraceShort(module, level, text, &status);
}

}  // namespace chiptrace
