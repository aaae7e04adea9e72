#pragma once
// The trace slots: where a process's trace channel and the outside viewer
// meet. Each slot is a named shared heap with its own mutex; its root holds
// the two queue roots and the owner text. The viewer maps every slot and
// keeps it mapped across owners; a process claims the first free one.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/heap/sharedheap.h"
#include "core/heap/sharedlist.h"

inline constexpr int kQVETraceSlotCount = 25;  // letters "A" to "Y"
inline constexpr char kQVSharedEtraceMutexPrefix[] = "QVSharedEtraceHeapMutex";
inline constexpr uint32_t kQVETraceOwnerSize = 256;

// The root of a slot heap, byte-exact in shared memory.
struct QVETraceRoot {
    QVSharedListRoot lineQueue;     // stack to viewer: QV_ETRACE_LINE
    QVSharedListRoot controlQueue;  // viewer to stack: QV_ETRACE_SET_MASK, QV_ETRACE_SET_DECIMAL
    // 8-bit, NUL-terminated; empty when the slot is free, otherwise the
    // owner's command line followed by "-" and its process id.
    char owner[kQVETraceOwnerSize];
};
static_assert(offsetof(QVETraceRoot, lineQueue) == 0);
static_assert(offsetof(QVETraceRoot, controlQueue) == 8);
static_assert(offsetof(QVETraceRoot, owner) == 16);
static_assert(sizeof(QVETraceRoot) == 272);
static_assert(sizeof(QVETraceRoot) == kQVSharedEtraceHeapRoot);

constexpr char QVETraceSlotLetter(int slot) { return static_cast<char>('A' + slot); }
std::string QVETraceHeapName(int slot);
std::string QVETraceMutexName(int slot);

// The owner text of a root as a string, read with the heap mutex held;
// never reads past the 256 bytes, whatever shared memory holds.
std::string QVETraceOwner(const QVETraceRoot& root);

// Whether a slot may be claimed: no owner, or an owner whose process no
// longer exists (it died without clearing the slot while a viewer kept the
// heap alive). An owner text whose process id cannot be read counts as a
// live owner, so a slot is never taken from under someone.
bool QVETraceSlotIsFree(const QVETraceRoot& root);
