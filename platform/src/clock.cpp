#include "plat/clock.h"

#include <cerrno>
#include <ctime>
#include <sched.h>

namespace plat {
namespace {

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr uint64_t kUnixEpochFileTime = 116444736000000000ull;

class SystemClock final : public Clock {
public:
    uint32_t tickCount() override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        const uint64_t ms = uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
        return static_cast<uint32_t>(ms);
    }

    uint64_t fileTime() override {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        return kUnixEpochFileTime + uint64_t(ts.tv_sec) * 10000000u + uint64_t(ts.tv_nsec) / 100u;
    }

    void sleep(uint32_t ms) override {
        if (ms == 0) {
            sched_yield();
            return;
        }
        timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
        while (nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
    }
};

SystemClock g_system;
std::atomic<Clock*> g_current{&g_system};

}  // namespace

Clock& systemClock() { return g_system; }
Clock& currentClock() { return *g_current.load(std::memory_order_acquire); }

ScopedClock::ScopedClock(Clock& clock)
    : previous_(g_current.exchange(&clock, std::memory_order_acq_rel)) {}

ScopedClock::~ScopedClock() { g_current.store(previous_, std::memory_order_release); }

ManualClock::ManualClock(uint32_t startTick, uint64_t startFileTime)
    : startTick_(startTick), startFileTime_(startFileTime) {}

void ManualClock::advance(uint64_t ms) { elapsedMs_.fetch_add(ms, std::memory_order_acq_rel); }

uint64_t ManualClock::elapsedMs() const { return elapsedMs_.load(std::memory_order_acquire); }

uint32_t ManualClock::tickCount() { return static_cast<uint32_t>(startTick_ + elapsedMs()); }

uint64_t ManualClock::fileTime() { return startFileTime_ + elapsedMs() * 10000u; }

// Never gives up the processor: on a loaded machine every yield can cost a
// time slice, and a simulated wait of minutes is thousands of sleeps.
void ManualClock::sleep(uint32_t ms) { advance(ms); }

uint32_t tickCount() { return currentClock().tickCount(); }
uint64_t fileTime() { return currentClock().fileTime(); }
SystemTime systemTime() { return toSystemTime(fileTime()); }
void sleepMs(uint32_t ms) { currentClock().sleep(ms); }

uint64_t orderStamp() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

}  // namespace plat
