#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include "access.h"
#include "plat/clock.h"
#include "plat/thread.h"
#include "fakes.h"

namespace svctest {

using Access = CQVServicesMgrAccess;

// Time that only the test's own thread moves: its sleeps advance the clock
// by the time asked and take a small fraction of it in real time, so a wait
// of seconds runs out in milliseconds; every other thread sleeps briefly in
// real time and moves nothing. A collaborator thread therefore cannot use
// up the test thread's time limit, and a reply that is due arrives before
// the limit unless something blocks it.
class PacedClock final : public plat::Clock {
public:
    PacedClock() : client_(plat::currentThreadId()) {}
    uint32_t tickCount() override { return static_cast<uint32_t>(elapsed_.load()); }
    uint64_t fileTime() override { return plat::ManualClock::kDefaultStartFileTime + elapsed_.load() * 10000; }
    void sleep(uint32_t ms) override {
        if (plat::currentThreadId() == client_) {
            elapsed_ += ms;
            if (onClientSleep) onClientSleep(elapsed_.load());
            std::this_thread::sleep_for(std::chrono::microseconds(40) * ms);
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(std::min<uint32_t>(ms, 1) * 1000));
        }
    }
    uint64_t elapsedMs() const { return elapsed_.load(); }
    // Called on each of the test thread's sleeps with the time so far; set
    // it before the call whose waits it is to watch.
    std::function<void(uint64_t elapsedMs)> onClientSleep;

private:
    const uint32_t client_;
    std::atomic<uint64_t> elapsed_{0};
};

// A created services manager on the fakes; the sensor is opened by open().
class ServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        mgr = std::make_unique<CQVServicesMgr>(&factory);
        ASSERT_EQ(mgr->QVCreate(), QV_OK);
    }
    void TearDown() override {
        if (mgr) {
            EXPECT_EQ(mgr->QVClose(), QV_OK);
        }
    }

    void open() { ASSERT_EQ(mgr->QVOpenSensorW(u"Sensor 1", QV_ACCESS_SHARED), QV_OK); }
    CQVServicesMgr::Queues& q() { return Access::queues(*mgr); }

    // Posts a record to the services queue and returns once the services
    // thread has routed it (a chip-type question behind it is answered).
    void route(QVMsgNumber number, int16_t status = 0, uintptr_t parameter = 0, void* data = nullptr) {
        ASSERT_EQ(q().services->QVPostNewMsg(number, status, parameter, data), QV_OK);
        sync();
    }
    void sync() {
        QVThreadMsg* answer = Access::transact(*mgr, API_SVC_GET_CHIP_TYPE, 0, nullptr, SVC_API_CHIP_TYPE_RESULT);
        ASSERT_NE(answer, nullptr);
        EXPECT_NE(answer->parameter, static_cast<uintptr_t>(-127)) << "services thread did not answer";
        CQVMsgQueue::QVFreeMsg(answer);
    }
    // Returns once the fake operations manager has seen everything routed
    // to it so far.
    void syncOps() {
        const auto before = factory.ops->received().size();
        route(API_OPS_CLOSE_DATABASE);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (factory.ops->received().size() <= before && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    int opsReceived(QVMsgNumber number) {
        int n = 0;
        for (const auto& r : factory.ops->received()) n += r.number == number;
        return n;
    }
    void clearClientQueues() {
        while (QVThreadMsg* m = q().apiResult->QVGetMsg()) svc::QVFreeResultMsg(m);
        while (QVThreadMsg* m = q().apiCallback->QVGetMsg()) svc::QVFreeCallbackMsg(m);
    }

    fakes::Factory factory;
    std::unique_ptr<CQVServicesMgr> mgr;
};

}  // namespace svctest
