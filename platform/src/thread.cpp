#include "plat/thread.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "plat/log.h"

static_assert(sizeof(pthread_t) == sizeof(unsigned long));

namespace plat {

struct Thread::Start {
    std::function<void()> body;
    std::mutex mutex;
    std::condition_variable started;
    uint32_t id = 0;
};

namespace {

void* threadMain(void* arg) {
    auto* start = static_cast<Thread::Start*>(arg);
    std::function<void()> body = std::move(start->body);
    {
        // Notified under the lock: the starter cannot return (and free
        // `start`) before this thread lets go of it.
        std::lock_guard lock(start->mutex);
        start->id = currentThreadId();
        start->started.notify_one();
    }
    body();
    return nullptr;
}

}  // namespace

// The id is asked for on every mutex wait and release, so each thread keeps
// it after its first call instead of asking the kernel again. A forked child
// runs on in the forking thread under a new id: the fork generation tells
// that the kept id is stale.
std::atomic<uint32_t> g_forkGeneration{0};
const int g_forkHook = pthread_atfork(nullptr, nullptr, [] { g_forkGeneration.fetch_add(1); });

uint32_t currentThreadId() {
    thread_local uint32_t generation = ~0u;
    thread_local uint32_t id = 0;
    const uint32_t now = g_forkGeneration.load(std::memory_order_relaxed);
    if (generation != now) {
        id = static_cast<uint32_t>(gettid());
        generation = now;
    }
    return id;
}

int niceForPriority(int32_t priority) {
    if (priority >= kPriorityTimeCritical) return -15;
    if (priority <= kPriorityIdle) return 19;
    if (priority > kPriorityHighest) return -10;
    if (priority < kPriorityLowest) return 10;
    return -5 * priority;
}

std::unique_ptr<Thread> Thread::start(std::function<void()> body) {
    Start start;
    start.body = std::move(body);
    std::unique_lock lock(start.mutex);
    pthread_t handle;
    const int rc = pthread_create(&handle, nullptr, threadMain, &start);
    if (rc != 0) {
        setLastError(rc);
        return nullptr;
    }
    start.started.wait(lock, [&] { return start.id != 0; });
    std::unique_ptr<Thread> thread(new Thread);
    thread->handle_ = handle;
    thread->id_ = start.id;
    return thread;
}

Thread::~Thread() {
    const auto handle = static_cast<pthread_t>(handle_);
    if (pthread_equal(handle, pthread_self()))
        pthread_detach(handle);
    else
        pthread_join(handle, nullptr);
}

bool Thread::setPriority(int32_t priority) {
    if (priority == kPriorityNormal) return true;
    const int nice = niceForPriority(priority);
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(id_), nice) == 0) return true;
    const int error = errno;
    setLastError(error);
    log(kLogModuleServices, kLogWarning,
        "Failed to set the priority of thread " + std::to_string(id_) + " to " + std::to_string(priority) +
            ": " + std::strerror(error));
    return false;
}

}  // namespace plat
