#pragma once
// Threads of the stack. A thread runs its body once; its owner destroys the
// Thread object after the body has said it is done, which joins the thread
// (so nothing of it runs on after its owner frees what it used).
#include <cstdint>
#include <functional>
#include <memory>

namespace plat {

// The id of the calling thread, unique across all processes while it runs
// (the kernel's thread id). Every thread id the stack writes or compares
// comes from here.
uint32_t currentThreadId();

// Windows thread priorities the stack uses.
inline constexpr int32_t kPriorityIdle = -15;
inline constexpr int32_t kPriorityLowest = -2;
inline constexpr int32_t kPriorityBelowNormal = -1;
inline constexpr int32_t kPriorityNormal = 0;
inline constexpr int32_t kPriorityAboveNormal = 1;
inline constexpr int32_t kPriorityHighest = 2;
inline constexpr int32_t kPriorityTimeCritical = 15;

// The nice value that stands in for a Windows thread priority.
int niceForPriority(int32_t priority);

class Thread {
public:
    // Starts a thread running `body`; returns once the thread exists and its
    // id is known. nullptr when no thread can be created (lastError() set).
    static std::unique_ptr<Thread> start(std::function<void()> body);

    // Joins the thread; a thread that destroys its own Thread object is
    // detached instead.
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    uint32_t id() const { return id_; }

    // Sets a Windows priority. Normal priority leaves the thread as it is;
    // raising one needs a privilege most accounts lack. A failure is
    // reported through the log (module 0, warning) and returns false; the
    // thread runs on either way.
    bool setPriority(int32_t priority);

    struct Start;

private:
    Thread() = default;
    unsigned long handle_ = 0;  // pthread_t
    uint32_t id_ = 0;
};

}  // namespace plat
