#pragma once
// The record of the in-process queues. It never crosses a process, so it
// follows the native pointer size: `parameter` holds a pointer-sized value
// (32 bits wide in the 12-byte record of 32-bit builds) and the record is 24
// bytes here. Code sizes it with sizeof, never with 12. `number` stays the
// first field: the trace channel prints the 16-bit value a record starts with.
#include <cstddef>
#include <cstdint>

#include "core/messages.h"

struct QVThreadMsg {
    QVMsgNumber number;  // high byte: destination queue
    int16_t status;      // a status in replies, a short parameter in requests
    uintptr_t parameter;
    void* data;          // a payload from the C heap, or null
};
static_assert(offsetof(QVThreadMsg, number) == 0);
static_assert(sizeof(QVThreadMsg) == 8 + 2 * sizeof(void*));
