#include <gtest/gtest.h>

#include <atomic>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>

#include "log_capture.h"
#include "no_nice.h"
#include "plat/thread.h"

using plat::Thread;

TEST(Thread, PriorityToNice) {
    struct Case {
        int32_t priority;
        int nice;
    };
    const Case cases[] = {{plat::kPriorityTimeCritical, -15}, {plat::kPriorityHighest, -10},
                          {plat::kPriorityAboveNormal, -5},   {plat::kPriorityNormal, 0},
                          {plat::kPriorityBelowNormal, 5},    {plat::kPriorityLowest, 10},
                          {plat::kPriorityIdle, 19},          {7, -10},
                          {-7, 10}};
    for (const auto& c : cases) EXPECT_EQ(plat::niceForPriority(c.priority), c.nice) << c.priority;
}

TEST(Thread, DestructionJoins) {
    std::atomic<bool> finished{false};
    auto thread = Thread::start([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // work after any "done" signal
        finished = true;
    });
    ASSERT_TRUE(thread);
    thread.reset();
    EXPECT_TRUE(finished.load());
}

TEST(Thread, StartReportsTheIdTheThreadSees) {
    std::atomic<uint32_t> seenInside{0};
    auto thread = Thread::start([&] { seenInside = plat::currentThreadId(); });
    const uint32_t reported = thread->id();
    thread.reset();
    EXPECT_EQ(reported, seenInside.load());
    EXPECT_NE(reported, plat::currentThreadId());
}

TEST(Thread, AThreadMayDropItsOwnHandle) {
    std::atomic<Thread*> self{nullptr};
    std::atomic<bool> dropped{false};
    auto thread = Thread::start([&] {
        while (!self.load()) std::this_thread::yield();
        delete self.load();  // detaches instead of joining itself
        dropped = true;
    });
    self = thread.release();
    while (!dropped.load()) std::this_thread::yield();
}

TEST(Thread, LoweredPriorityReachesTheKernel) {
    std::atomic<bool> release{false};
    auto thread = Thread::start([&] {
        while (!release.load()) std::this_thread::yield();
    });
    EXPECT_TRUE(thread->setPriority(plat::kPriorityLowest));
    EXPECT_EQ(getpriority(PRIO_PROCESS, thread->id()), 10);
    release = true;
}

TEST(Thread, RefusedPriorityIsReportedNotFatal) {
    testsupport::LogCapture log;
    bool result = true;
    std::atomic<bool> ran{false};
    std::thread([&] {
        ASSERT_TRUE(testsupport::dropNiceCapability());
        auto thread = Thread::start([&] { ran = true; });
        result = thread->setPriority(plat::kPriorityTimeCritical);
    }).join();
    EXPECT_FALSE(result);
    EXPECT_TRUE(ran.load());
    const auto reports = log.matching("priority");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].module, plat::kLogModuleServices);
    EXPECT_EQ(reports[0].level, plat::kLogWarning);
}

TEST(Thread, ForkedChildHasItsOwnId) {
    const uint32_t parent = plat::currentThreadId();
    const pid_t pid = fork();
    if (pid == 0) {
        const uint32_t child = plat::currentThreadId();
        _exit(child == static_cast<uint32_t>(gettid()) && child != parent ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
