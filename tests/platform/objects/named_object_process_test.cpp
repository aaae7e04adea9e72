#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <thread>

#include "log_capture.h"
#include "plat/named_mapping.h"
#include "plat/named_mutex.h"
#include "testsupport/child.h"

using plat::NamedMapping;
using plat::NamedMutex;
using plat::Security;

namespace {

// A section of 4096 bytes shared with the helper process.
class SharedSection {
public:
    explicit SharedSection(const std::string& name) {
        bool existed = true;
        mapping_ = NamedMapping::createOrOpen(name, 4096, Security::Default, existed);
        EXPECT_FALSE(existed);
        base_ = static_cast<unsigned char*>(mapping_->map());
    }
    ~SharedSection() { NamedMapping::unmap(base_); }

    std::atomic<uint64_t>& word(int i) { return reinterpret_cast<std::atomic<uint64_t>*>(base_)[i]; }
    std::atomic<uint8_t>& byte(int i) { return *reinterpret_cast<std::atomic<uint8_t>*>(base_ + i); }
    unsigned char* base() const { return base_; }

private:
    std::unique_ptr<NamedMapping> mapping_;
    unsigned char* base_ = nullptr;
};

// Waits for another process's step (not a time-out under test: the bound
// only keeps a broken helper from hanging the run).
template <class Pred>
bool eventually(Pred pred) {
    for (int i = 0; i < 10000; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

}  // namespace

TEST(NamedObjectsAcrossProcesses, MutualExclusionOnASharedCounter) {
    SharedSection section("QVTestCounter");
    constexpr int kPerChild = 3000;
    testsupport::Child a(OBJECT_HELPER, {"count", "QVTestCounterMutex", "QVTestCounter", std::to_string(kPerChild)});
    testsupport::Child b(OBJECT_HELPER, {"count", "QVTestCounterMutex", "QVTestCounter", std::to_string(kPerChild)});
    EXPECT_EQ(a.wait(), 0);
    EXPECT_EQ(b.wait(), 0);
    EXPECT_EQ(section.word(0).load(), 2u * kPerChild);
}

TEST(NamedObjectsAcrossProcesses, KilledOwnerLeavesTheMutexAbandoned) {
    testsupport::LogCapture log;
    SharedSection section("QVTestHoldFlag");
    testsupport::Child child(OBJECT_HELPER, {"hold", "QVTestHeld", "QVTestHoldFlag"});
    ASSERT_TRUE(eventually([&] { return section.byte(8).load() == 1; }));

    bool created = true;
    auto m = NamedMutex::createOrOpen("QVTestHeld", Security::Default, created);
    ASSERT_TRUE(m);
    EXPECT_FALSE(created);
    auto waiter = std::async(std::launch::async, [&] {
        auto result = m->wait();
        m->release();
        return result;
    });
    child.kill(SIGKILL);
    EXPECT_EQ(child.wait(), 128 + SIGKILL);
    EXPECT_EQ(waiter.get(), NamedMutex::Wait::Abandoned);
    EXPECT_EQ(log.matching("abandoned").size(), 1u);
}

TEST(NamedObjectsAcrossProcesses, ObjectsDieWithTheirLastHolder) {
    for (int round = 0; round < 2; ++round) {
        testsupport::Child child(OBJECT_HELPER, {"leave", "QVTestLeft", "QVTestLeftSection"});
        EXPECT_EQ(child.wait(), 13) << round;  // every round starts afresh
    }
    bool created = false;
    auto m = NamedMutex::createOrOpen("QVTestLeft", Security::Default, created);
    EXPECT_TRUE(created);
    bool existed = true;
    auto s = NamedMapping::createOrOpen("QVTestLeftSection", 4096, Security::Default, existed);
    EXPECT_FALSE(existed);
    auto* view = static_cast<unsigned char*>(s->map());
    ASSERT_TRUE(view);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(view[i], 0) << i;
    NamedMapping::unmap(view);
    m->release();
}

TEST(NamedObjectsAcrossProcesses, ViewsAtTheirOwnAddressesShareWrites) {
    SharedSection section("QVTestViews");
    testsupport::Child child(OBJECT_HELPER, {"view", "QVTestViews"});
    ASSERT_TRUE(eventually([&] { return section.word(3).load() == 7; }));
    EXPECT_NE(section.word(2).load(), reinterpret_cast<uintptr_t>(section.base()));
    section.word(4).store(9);
    EXPECT_EQ(child.wait(), 0);
}
