#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "core/thread/qvthread.h"
#include "log_capture.h"
#include "no_nice.h"
#include "plat/clock.h"

TEST(QVThreadPriority, ScaleBoundaries) {
    struct Case {
        uint16_t scale;
        int32_t priority;
    };
    const Case cases[] = {{0, -2},  {20, -2}, {21, -1}, {40, -1}, {41, 0},  {50, 0},   {60, 0},
                          {61, 1},  {80, 1},  {81, 2},  {90, 2},  {91, 15}, {100, 15}, {65535, 15}};
    for (const auto& c : cases) EXPECT_EQ(QVThreadPriorityFromScale(c.scale), c.priority) << c.scale;
}

TEST(QVObjectName, PrefixByWindowsVersion) {
    struct Case {
        const char* winver;
        const char* full;
    };
    const Case cases[] = {{"5.0", "Heap"}, {"5.1", "Global\\Heap"}, {"5.2", "Global\\Heap"},
                          {"6.0", "Heap"}, {"6.1", "Global\\Heap"}};
    for (const auto& c : cases) {
        setenv("NORVIK_WINVER", c.winver, 1);
        char full[QV_MAX_OBJECT_NAME];
        ASSERT_TRUE(QVBuildObjectName("Heap", full, sizeof full)) << c.winver;
        EXPECT_STREQ(full, c.full) << c.winver;
    }
    unsetenv("NORVIK_WINVER");
}

TEST(QVObjectName, FullNameFitsIn260Bytes) {
    // "Global\" is 7 bytes: 252 more make the longest name that fits with its NUL.
    char full[QV_MAX_OBJECT_NAME];
    EXPECT_TRUE(QVBuildObjectName(std::string(252, 'n').c_str(), full, sizeof full));
    EXPECT_EQ(std::strlen(full), 259u);
    EXPECT_FALSE(QVBuildObjectName(std::string(253, 'n').c_str(), full, sizeof full));
    EXPECT_STREQ(full, "");

    QVHANDLE h = reinterpret_cast<QVHANDLE>(1);
    EXPECT_EQ(QVCreateNamedMutex(std::string(252, 'm').c_str(), &h), QV_MUTEX_CREATED);
    EXPECT_EQ(QVReleaseMutex(h), 1);
    EXPECT_EQ(QVCloseHandle(h), 1);
    EXPECT_EQ(QVCreateNamedMutex(std::string(253, 'm').c_str(), &h), QV_FUNCTION_FAILED);
    EXPECT_EQ(h, nullptr);

    // Without the prefix a wide name cut to 259 bytes would fit, and open
    // some other mutex: it is refused instead.
    setenv("NORVIK_WINVER", "6.0", 1);
    const std::u16string wide(300, u'w');
    h = reinterpret_cast<QVHANDLE>(1);
    EXPECT_EQ(QVCreateNamedMutexW(wide.c_str(), &h), QV_FUNCTION_FAILED);
    EXPECT_EQ(h, nullptr);
    unsetenv("NORVIK_WINVER");
}

TEST(QVNamedMutex, CreatedExistedAndRecursion) {
    QVHANDLE first = nullptr, second = nullptr;
    ASSERT_EQ(QVCreateNamedMutex("QVTestQueueMutex", &first), QV_MUTEX_CREATED);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(QVCreateNamedMutexW(u"QVTestQueueMutex", &second), QV_MUTEX_EXISTED);
    ASSERT_NE(second, nullptr);

    EXPECT_EQ(QVWaitForMutex(second), QV_WAIT_OBJECT_0);  // the owner takes it again through the other handle
    int32_t foreign = 1;
    std::thread([&] { foreign = QVReleaseMutex(second); }).join();
    EXPECT_EQ(foreign, 0);
    EXPECT_EQ(QVReleaseMutex(first), 1);
    EXPECT_EQ(QVReleaseMutex(second), 1);
    EXPECT_EQ(QVReleaseMutex(first), 0);

    EXPECT_EQ(QVCloseHandle(first), 1);
    EXPECT_EQ(QVCloseHandle(second), 1);
    EXPECT_EQ(QVCloseHandle(nullptr), 0);
    EXPECT_EQ(QVWaitForMutex(nullptr), QV_WAIT_FAILED);
    QVHANDLE again = nullptr;
    EXPECT_EQ(QVCreateNamedMutex("QVTestQueueMutex", &again), QV_MUTEX_CREATED);  // gone with its last handle
    QVReleaseMutex(again);
    QVCloseHandle(again);
}

namespace {

struct SlowStarter {
    QVThreadCtl ctl;
    plat::ManualClock* clock;
    std::atomic<uint32_t> idInside{0};
};

// Takes 50 ms of the installed clock before it says it runs, then runs until told to end.
uint32_t slowProc(void* param) {
    auto* s = static_cast<SlowStarter*>(param);
    s->idInside = QVGetCurrentThreadId();
    while (s->clock->elapsedMs() < 50) std::this_thread::yield();
    s->ctl.state = QV_THREAD_RUNNING;
    while (s->ctl.state.load() != QV_THREAD_END_NOW) std::this_thread::yield();
    s->ctl.state = QV_THREAD_ENDED;
    return 0;
}

}  // namespace

TEST(QVStartThread, WaitsForTheHandShake) {
    plat::ManualClock clock;
    plat::ScopedClock scoped(clock);
    SlowStarter s;
    s.clock = &clock;
    ASSERT_EQ(QVStartThread(slowProc, &s.ctl, &s, QV_DEFAULT_THREAD_PRIORITY), 1);
    EXPECT_EQ(s.ctl.state.load(), QV_THREAD_RUNNING);
    EXPECT_GE(clock.elapsedMs(), 50u);  // it polled on the clock until the thread ran
    EXPECT_EQ(s.ctl.threadId.load(), s.idInside.load());
    EXPECT_NE(s.ctl.threadId.load(), QVGetCurrentThreadId());

    s.ctl.state = QV_THREAD_END_NOW;
    while (s.ctl.state.load() != QV_THREAD_ENDED) QVSleep(1);
    EXPECT_EQ(QVCloseHandle(s.ctl.handle), 1);
    EXPECT_EQ(QVStartThread(nullptr, &s.ctl, &s, 50), 0);
}

namespace {

// A thread that says it runs and ends again while its starter sleeps in its
// first poll. The clock holds that first sleep until the thread has ended,
// and after many more polls rescues a starter that still waits (by writing
// the state it waits for), so that the fault fails the test instead of
// hanging it.
struct EndsBeforeFirstPoll final : plat::Clock {
    QVThreadCtl ctl;
    std::atomic<bool> starterSleeps{false};
    std::atomic<bool> threadEnded{false};
    std::atomic<int> polls{0};
    std::atomic<bool> rescued{false};

    uint32_t tickCount() override { return static_cast<uint32_t>(polls.load()); }
    uint64_t fileTime() override { return plat::ManualClock::kDefaultStartFileTime; }
    void sleep(uint32_t) override {
        starterSleeps = true;
        waitFor(threadEnded);
        if (++polls > 1000 && !rescued.exchange(true)) ctl.state = QV_THREAD_RUNNING;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    static void waitFor(const std::atomic<bool>& flag) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!flag.load() && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    }
};

uint32_t endsAtOnceProc(void* param) {
    auto* c = static_cast<EndsBeforeFirstPoll*>(param);
    EndsBeforeFirstPoll::waitFor(c->starterSleeps);
    c->ctl.state = QV_THREAD_RUNNING;
    c->ctl.state = QV_THREAD_ENDED;
    c->threadEnded = true;
    return 0;
}

}  // namespace

TEST(QVStartThread, AThreadThatEndsBeforeTheFirstPollHasStarted) {
    EndsBeforeFirstPoll clock;
    plat::ScopedClock scoped(clock);
    ASSERT_EQ(QVStartThread(endsAtOnceProc, &clock.ctl, &clock, QV_DEFAULT_THREAD_PRIORITY), 1);
    EXPECT_FALSE(clock.rescued.load()) << "the starter waited for a state the thread had already left";
    EXPECT_EQ(QVCloseHandle(clock.ctl.handle), 1);
}

namespace {

uint32_t quickProc(void* param) {
    auto* ctl = static_cast<QVThreadCtl*>(param);
    ctl->state = QV_THREAD_RUNNING;
    while (ctl->state.load() != QV_THREAD_END_NOW) std::this_thread::yield();
    ctl->state = QV_THREAD_ENDED;
    return 0;
}

}  // namespace

TEST(QVStartThread, RefusedPriorityStillStarts) {
    testsupport::LogCapture log;
    QVThreadCtl ctl;
    int32_t result = 0;
    std::thread([&] {
        ASSERT_TRUE(testsupport::dropNiceCapability());
        result = QVStartThread(quickProc, &ctl, &ctl, 100);
    }).join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(log.matching("priority").size(), 1u);
    ctl.state = QV_THREAD_END_NOW;
    while (ctl.state.load() != QV_THREAD_ENDED) QVSleep(1);
    QVCloseHandle(ctl.handle);
}

TEST(QVSecurity, StackWideByFullName) {
    testsupport::LogCapture log;
    QVHANDLE h = nullptr;
    ASSERT_EQ(QVCreateNamedMutex("QVTestHeapMutex", &h), QV_MUTEX_CREATED);
    char full[QV_MAX_OBJECT_NAME];
    ASSERT_TRUE(QVBuildObjectName("QVTestHeapMutex", full, sizeof full));
    EXPECT_TRUE(QVSetStackWideSecurity(full));
    EXPECT_TRUE(log.entries().empty());
    EXPECT_FALSE(QVSetStackWideSecurity("Global\\QVTestNoHeap"));
    EXPECT_EQ(log.entries().size(), 1u);
    QVReleaseMutex(h);
    QVCloseHandle(h);
}
