// Clients of one sensor in several processes: the access rules and the
// focus, on the shared block in the context heap.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/sensor/sensor_context.h"
#include "core/heap/sharedheap.h"
#include "core/heap/sharedlist.h"
#include "fake_devices.h"
#include "testsupport/child.h"
#include "testsupport/sandbox.h"

namespace {

class SensorProcessTest : public ::testing::Test {
protected:
    SensorProcessTest() : dir_(std::filesystem::path(testsupport::sandboxDir()) / ::testing::UnitTest::GetInstance()->current_test_info()->name()) {
        std::filesystem::create_directories(dir_);
    }

    testsupport::Child& Peer(const std::string& id, std::vector<std::string> steps) {
        steps.insert(steps.begin(), {dir_.string(), id});
        peers_.push_back(std::make_unique<testsupport::Child>(SENSOR_PEER, steps));
        return *peers_.back();
    }

    bool Reported(const std::string& file) const { return std::filesystem::exists(dir_ / file); }

    // The status a peer reported for a step, once it has (its start-up, not a time-out under test).
    int Status(const std::string& file) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!Reported(file)) {
            if (std::chrono::steady_clock::now() > end) return -1000;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        int status = -1001;
        std::ifstream(dir_ / file) >> status;
        return status;
    }

    void Signal(const std::string& name) const { std::ofstream(dir_ / name).put('\n'); }

    // The parent's own view of the sensor, as a client that disturbs nobody.
    std::unique_ptr<CQVSensorContext> Observer() {
        auto context = std::make_unique<CQVSensorContext>(&devices_);
        EXPECT_EQ(context->QVOpenSensorByFriendlyName(u"Shared", QV_COMM_USB_DRIVER, QV_ACCESS_UNRESTRICTED), QV_OK);
        return context;
    }

    std::filesystem::path dir_;
    sensortest::FakeDevices devices_;
    std::vector<std::unique_ptr<testsupport::Child>> peers_;
};

TEST_F(SensorProcessTest, AccessModesAcrossProcesses) {
    struct Case {
        const char* name;
        uint32_t first;
        uint32_t second;
        int secondStatus;
        int32_t mode;  // the block's mode with both (or the first) counted in
    };
    const Case cases[] = {
        {"shared+shared", QV_ACCESS_SHARED, QV_ACCESS_SHARED, QV_OK, QV_ACCESS_SHARED},
        {"exclusive while shared", QV_ACCESS_SHARED, QV_ACCESS_EXCLUSIVE, QV_SENSOR_ACCESS_DENIED, QV_ACCESS_SHARED},
        {"shared while exclusive", QV_ACCESS_EXCLUSIVE, QV_ACCESS_SHARED, QV_SENSOR_ACCESS_DENIED, QV_ACCESS_EXCLUSIVE},
        {"exclusive while exclusive", QV_ACCESS_EXCLUSIVE, QV_ACCESS_EXCLUSIVE, QV_SENSOR_ACCESS_DENIED,
         QV_ACCESS_EXCLUSIVE},
    };
    int round = 0;
    for (const Case& c : cases) {
        const std::string a = "a" + std::to_string(round), b = "b" + std::to_string(round++);
        Peer(a, {"open:" + std::to_string(c.first), "await:" + a + ".go", "close"});
        ASSERT_EQ(Status(a + ".open"), QV_OK) << c.name;
        Peer(b, {"open:" + std::to_string(c.second), "await:" + b + ".go", "close"});
        EXPECT_EQ(Status(b + ".open"), c.secondStatus) << c.name;
        {
            // A third client asking for unrestricted access always gets the sensor.
            auto observer = Observer();
            const QVSensorContextBlock* block = observer->QVGetBlock();
            EXPECT_EQ(block->accessMode, c.mode) << c.name;
            EXPECT_EQ(block->openCount, c.secondStatus == QV_OK ? 3 : 2) << c.name;

            // When the first leaves, the mode is that of the clients left.
            Signal(a + ".go");
            ASSERT_EQ(Status(a + ".closed"), 0) << c.name;
            EXPECT_EQ(block->accessMode, c.secondStatus == QV_OK ? int32_t(c.second) : int32_t{QV_ACCESS_UNRESTRICTED}) << c.name;
            Signal(b + ".go");
            if (c.secondStatus == QV_OK) {
                ASSERT_EQ(Status(b + ".closed"), 0) << c.name;
            }
        }
        for (auto& peer : peers_) peer->wait();
        peers_.clear();
    }
}

TEST_F(SensorProcessTest, FocusGoesToTheWaitersInTheOrderTheyAsked) {
    Peer("a", {"open:1", "focus", "await:a.go", "yield", "hang"});
    ASSERT_EQ(Status("a.focus"), QV_OK);
    Peer("b", {"open:1", "await:b.queue", "focus", "await:b.go", "yield", "hang"});
    Peer("c", {"open:1", "await:c.queue", "focus", "hang"});
    ASSERT_EQ(Status("b.open"), QV_OK);
    ASSERT_EQ(Status("c.open"), QV_OK);
    auto observer = Observer();

    // b asks first, then c: both wait while a holds the focus.
    Signal("b.queue");
    const auto queued = [&](int32_t count) {
        for (int i = 0; i < 3000; ++i) {
            CQVSharedList queue(&observer->QVGetBlock()->focusQueue, observer->QVGetContextHeap());
            observer->QVGetContextHeap()->QVLockHeap();
            const int32_t n = queue.GetCount();
            observer->QVGetContextHeap()->QVUnlockHeap();
            if (n == count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    };
    ASSERT_TRUE(queued(1));
    Signal("c.queue");
    ASSERT_TRUE(queued(2));
    EXPECT_FALSE(Reported("b.focus"));

    Signal("a.go");  // a's sensor thread arbitrates: 14, the focus goes to b
    EXPECT_EQ(Status("a.yield"), QV_FOCUS_GIVEN_UP);
    EXPECT_EQ(Status("b.focus"), QV_OK);
    EXPECT_FALSE(Reported("c.focus"));
    EXPECT_EQ(observer->QVArbitrateSensorFocus(), QV_FOCUS_ELSEWHERE);

    Signal("b.go");
    EXPECT_EQ(Status("b.yield"), QV_FOCUS_GIVEN_UP);
    EXPECT_EQ(Status("c.focus"), QV_OK);
}

TEST_F(SensorProcessTest, AnExclusiveHolderKeepsTheFocusFromAnUnrestrictedWaiter) {
    Peer("a", {"open:2", "await:a.go", "arbitrate", "await:a.end", "close"});
    ASSERT_EQ(Status("a.open"), QV_OK);  // an exclusive open by name holds the focus at once
    auto observer = Observer();
    EXPECT_EQ(observer->QVArbitrateSensorFocus(), QV_FOCUS_ELSEWHERE);
    std::atomic<bool> got{false};
    std::thread waiter([&] {
        observer->QVAcquireSensorFocus();
        got = true;
    });
    // The waiter is queued before the holder's sensor thread looks; the queue
    // is read as the list reads it, since the waiter writes it meanwhile.
    const CQVSharedList queue(&observer->QVGetBlock()->focusQueue, nullptr);
    for (int i = 0; i < 3000 && queue.IsEmpty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Signal("a.go");
    EXPECT_EQ(Status("a.arbitrate"), QV_OK);
    EXPECT_FALSE(got.load());
    Signal("a.end");
    EXPECT_EQ(Status("a.closed"), 0);
    waiter.join();
    EXPECT_TRUE(got.load());
}

// Beside an exclusive holder an unrestricted client knows the sensor is in
// use, and a wait it gives up leaves nothing in the focus queue.
TEST_F(SensorProcessTest, AnExclusiveHolderIsSeenAndAWaitGivenUpLeavesTheQueue) {
    Peer("a", {"open:2", "await:a.end", "close"});
    ASSERT_EQ(Status("a.open"), QV_OK);
    auto observer = Observer();
    EXPECT_TRUE(observer->QVHeldExclusivelyElsewhere());
    int polls = 0;
    EXPECT_EQ(observer->QVAcquireSensorFocus([&] { return ++polls < 3; }), QV_FUNCTION_FAILED);
    EXPECT_EQ(polls, 3);
    EXPECT_TRUE(CQVSharedList(&observer->QVGetBlock()->focusQueue, nullptr).IsEmpty());
    Signal("a.end");
    EXPECT_EQ(Status("a.closed"), 0);
    EXPECT_FALSE(observer->QVHeldExclusivelyElsewhere());
    EXPECT_EQ(observer->QVAcquireSensorFocus(), QV_OK);
}

// The exclusive open waits for the focus only after it has let go of the
// heap's mutex, which the holder's sensor thread needs to give the focus up.
TEST_F(SensorProcessTest, AnExclusiveOpenByNameWaitsForTheFocusWithTheHeapFree) {
    Peer("u", {"open:3", "focus", "yield", "await:u.end", "close"});
    ASSERT_EQ(Status("u.focus"), QV_OK);
    CQVSensorContext exclusive(&devices_);
    QVStatus opened = -1;
    std::thread open([&] {
        opened = exclusive.QVOpenSensorByFriendlyName(u"Shared", QV_COMM_USB_DRIVER, QV_ACCESS_EXCLUSIVE);
    });
    EXPECT_EQ(Status("u.yield"), QV_FOCUS_GIVEN_UP);
    open.join();
    EXPECT_EQ(opened, QV_OK);
    EXPECT_TRUE(exclusive.QVHoldsFocus());
    Signal("u.end");
    EXPECT_EQ(Status("u.closed"), 0);
}

TEST_F(SensorProcessTest, AKilledFocusHolderDoesNotBlockTheOtherProcess) {
    testsupport::Child& holder = Peer("a", {"open:1", "focus", "hang"});
    ASSERT_EQ(Status("a.focus"), QV_OK);
    Peer("b", {"open:1", "await:b.go", "focus", "close"});
    ASSERT_EQ(Status("b.open"), QV_OK);
    Signal("b.go");
    holder.kill(SIGKILL);
    holder.wait();
    ASSERT_EQ(Status("b.focus"), QV_OK);
    ASSERT_EQ(Status("b.closed"), 0);

    // The dead client's open is gone too: the sensor can be had exclusively.
    sensortest::FakeDevices devices;
    CQVSensorContext context(&devices);
    ASSERT_EQ(context.QVOpenSensorByFriendlyName(u"Shared", QV_COMM_USB_DRIVER, QV_ACCESS_EXCLUSIVE), QV_OK);
    EXPECT_EQ(context.QVGetBlock()->openCount, 1);
    EXPECT_TRUE(context.QVHoldsFocus());
}

TEST_F(SensorProcessTest, ABlockLeftHalfUpdatedIsRebuiltFromTheRegistry) {
    auto observer = Observer();
    testsupport::Child& writer = Peer("w", {"open:1", "await:w.go", "damage"});
    ASSERT_EQ(Status("w.open"), QV_OK);
    Signal("w.go");
    EXPECT_EQ(writer.wait(), 128 + SIGKILL);

    // The first to take the mutex after the writer's death checks the block.
    QVPDCParams settings{};
    ASSERT_TRUE(observer->QVGetPDCSettings(&settings));
    EXPECT_EQ(settings.level, 1u);
    EXPECT_STREQ(settings.directory, "C:\\Temp\\PDC\\Quorvanel\\Norvik\\PDC\\");
    const QVSensorContextBlock* block = observer->QVGetBlock();
    EXPECT_EQ(block->accessMode, QV_ACCESS_UNRESTRICTED);
    EXPECT_EQ(block->openCount, 1);

    // The next client reads the parameters from the registry again.
    devices_.log.calls.clear();
    CQVSensorContext next(&devices_);
    ASSERT_EQ(next.QVOpenSensorByFriendlyName(u"Shared", QV_COMM_USB_DRIVER, QV_ACCESS_SHARED), QV_OK);
    EXPECT_EQ(devices_.log.calls, std::vector<std::string>{"open-name:Shared:0"});
    CQVSensorContext after(&devices_);
    ASSERT_EQ(after.QVOpenSensorByFriendlyName(u"Shared", QV_COMM_USB_DRIVER, QV_ACCESS_SHARED), QV_OK);
    EXPECT_EQ(devices_.log.calls.back(), "open-name:Shared:1");
}

}  // namespace
