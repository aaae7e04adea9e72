#pragma once
// Time for the whole stack: a 32-bit millisecond tick count that wraps as
// GetTickCount does, UTC time as file time (100-ns units since 1601-01-01)
// and as calendar fields, and sleeping in milliseconds.
//
// Every call goes through one process-wide clock object. Tests install a
// ManualClock so that time-outs of seconds or minutes run without waiting:
// code that measures time by tick differences and waits with sleepMs() then
// sees the time-out expire at once.
#include <atomic>
#include <cstdint>

namespace plat {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start; wraps after about 49.7 days.
    // Intervals are measured as unsigned differences, which survive the wrap.
    virtual uint32_t tickCount() = 0;
    // Current UTC time in 100-ns units since 1601-01-01.
    virtual uint64_t fileTime() = 0;
    // Suspends the calling thread for `ms` milliseconds (0 yields).
    virtual void sleep(uint32_t ms) = 0;
};

// The real clock of the machine.
Clock& systemClock();

// The clock currently in force (the system clock unless a test installed one).
Clock& currentClock();

// Installs `clock` for the whole process for the lifetime of this object and
// restores the previous one after. The installed clock must outlive every
// thread that may still read it.
class ScopedClock {
public:
    explicit ScopedClock(Clock& clock);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    Clock* previous_;
};

// A clock that moves only when told to: advance() moves it, and every sleep
// moves it by the time slept and returns at once, without yielding, so that a
// thread that polls with sleeps reaches its time-out however busy the machine
// is. A test that needs another thread's step before a time-out waits for
// that step itself, never through simulated sleeps. All members may be called
// from any thread.
class ManualClock final : public Clock {
public:
    // 2026-01-01 00:00:00 UTC, a fixed start for reproducible dates.
    static constexpr uint64_t kDefaultStartFileTime = 134116992000000000ull;

    explicit ManualClock(uint32_t startTick = 0, uint64_t startFileTime = kDefaultStartFileTime);

    void advance(uint64_t ms);
    // Total milliseconds this clock has moved since construction.
    uint64_t elapsedMs() const;

    uint32_t tickCount() override;
    uint64_t fileTime() override;
    void sleep(uint32_t ms) override;

private:
    const uint32_t startTick_;
    const uint64_t startFileTime_;
    std::atomic<uint64_t> elapsedMs_{0};
};

// UTC calendar time with the fields and widths of a SYSTEMTIME record.
struct SystemTime {
    uint16_t year;
    uint16_t month;      // 1-12
    uint16_t dayOfWeek;  // 0 Sunday - 6 Saturday
    uint16_t day;        // 1-31
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint16_t milliseconds;
};
static_assert(sizeof(SystemTime) == 16);

// File time (100-ns units since 1601) to calendar time and back; the
// reverse ignores dayOfWeek and drops nothing but sub-millisecond units.
SystemTime toSystemTime(uint64_t fileTime);
uint64_t toFileTime(const SystemTime& time);

// Shorthands for the current clock.
uint32_t tickCount();
uint64_t fileTime();
SystemTime systemTime();
void sleepMs(uint32_t ms);

// Nanoseconds of the machine's monotonic clock, for putting events of this
// process's threads in order: of two events where one happens before the
// other, the earlier never has the later stamp. It orders and never times,
// so it bypasses the installed clock, under which two events would share
// one tick.
uint64_t orderStamp();

}  // namespace plat
