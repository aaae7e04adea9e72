#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sched.h>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "plat/clock.h"

using plat::ManualClock;
using plat::SystemTime;

namespace {

// A time-out loop written as the stack writes them: tick differences and sleeps.
bool pollUntil(const std::atomic<bool>& done, uint32_t timeoutMs) {
    const uint32_t start = plat::tickCount();
    while (!done.load()) {
        if (plat::tickCount() - start >= timeoutMs) return false;
        plat::sleepMs(10);
    }
    return true;
}

}  // namespace

TEST(CivilTime, FileTimeAndCalendarAgree) {
    struct Case {
        uint64_t fileTime;
        SystemTime time;
    };
    const Case cases[] = {
        {0, {1601, 1, 1, 1, 0, 0, 0, 0}},
        {116444736000000000ull, {1970, 1, 4, 1, 0, 0, 0, 0}},
        {125963012967890000ull, {2000, 2, 2, 29, 12, 34, 56, 789}},  // leap day of a 400-year century
        {ManualClock::kDefaultStartFileTime, {2026, 1, 4, 1, 0, 0, 0, 0}},
        {137919572480000000ull, {2038, 1, 2, 19, 3, 14, 8, 0}},  // past the 32-bit Unix time
        {157521023999990000ull, {2100, 3, 1, 1, 23, 59, 59, 999}},  // 2100 has no leap day
    };
    for (const auto& c : cases) {
        const SystemTime t = plat::toSystemTime(c.fileTime);
        EXPECT_EQ(std::memcmp(&t, &c.time, sizeof t), 0)
            << c.fileTime << ": " << t.year << '-' << t.month << '-' << t.day << " dow " << t.dayOfWeek << ' '
            << t.hour << ':' << t.minute << ':' << t.second << '.' << t.milliseconds;
        EXPECT_EQ(plat::toFileTime(c.time), c.fileTime);
    }
    EXPECT_EQ(plat::toSystemTime(125963012967899999ull).milliseconds, 789);  // sub-millisecond units drop
}

TEST(ManualClock, TickWrapsAndFileTimeFollows) {
    ManualClock clock(0xFFFFFFF0u);
    const uint32_t start = clock.tickCount();
    clock.advance(0x20);
    EXPECT_EQ(clock.tickCount(), 0x10u);
    EXPECT_EQ(clock.tickCount() - start, 0x20u);
    clock.sleep(5);
    EXPECT_EQ(clock.elapsedMs(), 0x25u);
    EXPECT_EQ(clock.fileTime(), ManualClock::kDefaultStartFileTime + 0x25u * 10000u);
}

TEST(ManualClock, DrivesATimeOutWithoutWaiting) {
    ManualClock clock(0xFFFF0000u);  // the time-out spans the tick wrap
    plat::ScopedClock scoped(clock);
    std::atomic<bool> never{false};
    EXPECT_FALSE(pollUntil(never, 10 * 60 * 1000));  // ten minutes
    EXPECT_GE(clock.elapsedMs(), 10u * 60 * 1000);
    EXPECT_LT(clock.elapsedMs(), 10u * 60 * 1000 + 20);
    EXPECT_EQ(plat::systemTime().minute, 10);
}

// The simulated waits of a time-out loop never hand the processor to others:
// with a busy thread on the same processor, every hand-over would cost a time
// slice, and ten simulated minutes took longer than five real ones.
TEST(ManualClock, SimulatedSleepsKeepTheProcessor) {
    cpu_set_t old;
    ASSERT_EQ(sched_getaffinity(0, sizeof old, &old), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &old)) {
            CPU_SET(cpu, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    std::atomic<bool> stop{false};
    std::atomic<bool> running{false};
    std::thread hog([&] {
        sched_setaffinity(0, sizeof one, &one);
        running = true;
        while (!stop.load(std::memory_order_relaxed)) {
        }
    });
    while (!running) std::this_thread::yield();

    ManualClock clock;
    plat::ScopedClock scoped(clock);
    rusage before{}, after{};
    getrusage(RUSAGE_THREAD, &before);
    for (int i = 0; i < 2000; ++i) plat::sleepMs(10);
    getrusage(RUSAGE_THREAD, &after);
    stop = true;
    hog.join();
    sched_setaffinity(0, sizeof old, &old);
    EXPECT_EQ(clock.elapsedMs(), 20000u);
    EXPECT_LT(after.ru_nivcsw - before.ru_nivcsw, 200) << "simulated sleeps gave the processor away";
}

TEST(ManualClock, ConcurrentSleepsAllCount) {
    ManualClock clock;
    plat::ScopedClock scoped(clock);
    std::vector<std::thread> sleepers;
    for (int i = 0; i < 4; ++i)
        sleepers.emplace_back([] {
            for (int n = 0; n < 10000; ++n) plat::sleepMs(1);
        });
    for (auto& t : sleepers) t.join();
    EXPECT_EQ(clock.elapsedMs(), 40000u);
}

TEST(Clock, ScopedClockRestoresThePrevious) {
    {
        ManualClock outer;
        plat::ScopedClock a(outer);
        {
            ManualClock inner;
            plat::ScopedClock b(inner);
            EXPECT_EQ(&plat::currentClock(), &inner);
        }
        EXPECT_EQ(&plat::currentClock(), &outer);
    }
    EXPECT_EQ(&plat::currentClock(), &plat::systemClock());
}

TEST(SystemClock, TracksRealTime) {
    const uint32_t before = plat::tickCount();
    plat::sleepMs(20);
    EXPECT_GE(plat::tickCount() - before, 20u);
    const int64_t unixFromFileTime = int64_t(plat::fileTime() / 10000000u) - 11644473600;
    EXPECT_LE(std::llabs(unixFromFileTime - int64_t(std::time(nullptr))), 2);
}
