#pragma once
// The stack's threads, sleeps and named mutexes.
//
// Thread control block: the thread writes QV_THREAD_RUNNING as the first
// thing it does and QV_THREAD_ENDED as the last before it returns; its owner
// writes QV_THREAD_FINISH or QV_THREAD_END_NOW and polls for
// QV_THREAD_ENDED, then closes the handle, which joins the thread. No thread
// is ever stopped from outside.
//
// Named objects: names get the "Global\" prefix where the Windows version
// calls for it (QVBuildObjectName) and must fit in QV_MAX_OBJECT_NAME bytes
// with their NUL. Mutexes made by QVCreateNamedMutex keep the default
// security (this account only); a shared heap's creator widens its mutex and
// section to every account of the stack with QVSetStackWideSecurity.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/status.h"

// A kernel object handle: a thread or a named mutex. NULL is no handle.
struct QVObject;
using QVHANDLE = QVObject*;

enum : int32_t {
    QV_THREAD_ENDED = 0,
    QV_THREAD_RUNNING = 2,
    QV_THREAD_FINISH = 4,
    QV_THREAD_END_NOW = 5,
};

struct QVThreadCtl {
    // Written by the owner and the thread without a lock; atomic, so that a
    // polling loop always sees the other side's writes.
    std::atomic<int32_t> state{QV_THREAD_ENDED};
    // Written by QVStartThread after the thread exists; the thread itself
    // must not read it.
    QVHANDLE handle = nullptr;
    // The thread's id; written by the thread at its start and by QVStartThread.
    std::atomic<uint32_t> threadId{0};
};

using QVThreadProc = uint32_t (*)(void* param);

// The priority every thread of the stack is started with.
inline constexpr uint16_t QV_DEFAULT_THREAD_PRIORITY = 50;

// Windows thread priority for a value of the 0-100 scale.
int32_t QVThreadPriorityFromScale(uint16_t scale);

// Starts `proc(param)` on a new thread and returns once it has written
// QV_THREAD_RUNNING or has returned (polling every 10 ms, without limit), so
// that a thread which ends before the first poll still counts as started
// (its priority is then left alone). 1 on success, 0
// when no thread can be created. A priority that cannot be set is reported
// through the platform log and the thread runs on at normal priority: the
// result is still 1.
int32_t QVStartThread(QVThreadProc proc, QVThreadCtl* ctl, void* param, uint16_t priority);

void QVSleep(uint32_t milliseconds);

uint32_t QVGetCurrentThreadId();

// QVCreateNamedMutex results.
inline constexpr QVStatus QV_MUTEX_CREATED = 13;  // new, and the caller owns it
inline constexpr QVStatus QV_MUTEX_EXISTED = 0;   // opened, not owned

// Full object names, prefix and NUL included, fit in this many bytes.
inline constexpr std::size_t QV_MAX_OBJECT_NAME = 260;

// Writes `name` with the prefix the Windows version calls for into `full`;
// false (and `full` empty) when the result does not fit in `fullBytes`
// or QV_MAX_OBJECT_NAME.
bool QVBuildObjectName(const char* name, char* full, std::size_t fullBytes);

// Creates the named mutex, owned by the caller, or opens the existing one:
// QV_MUTEX_CREATED, QV_MUTEX_EXISTED or QV_FUNCTION_FAILED. `*handle` is
// written in every case (NULL on failure).
QVStatus QVCreateNamedMutex(const char* name, QVHANDLE* handle);
// The same for a wide name, converted to 8 bits in a QV_MAX_OBJECT_NAME-byte
// buffer first.
QVStatus QVCreateNamedMutexW(const char16_t* name, QVHANDLE* handle);

// QVWaitForMutex results.
inline constexpr uint32_t QV_WAIT_OBJECT_0 = 0;
inline constexpr uint32_t QV_WAIT_ABANDONED = 0x80;  // its owner died; the caller owns it now
inline constexpr uint32_t QV_WAIT_FAILED = 0xFFFFFFFFu;

// Waits for the mutex without time limit.
uint32_t QVWaitForMutex(QVHANDLE mutex);
// 1 when released, 0 when the caller does not own it or it is no mutex.
int32_t QVReleaseMutex(QVHANDLE mutex);
// Closes a mutex or thread handle (a thread is joined); 1, or 0 for NULL.
int32_t QVCloseHandle(QVHANDLE handle);

// Gives the existing named mutex and/or section of this full name the
// stack-wide security: every account of the stack may wait on and release
// the mutex and map the section for reading and writing. A failure is
// traced (module 7, fatal) and returns false; callers go on.
bool QVSetStackWideSecurity(const char* fullName);
