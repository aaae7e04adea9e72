#pragma once
// A sensor manager without its own thread, stepped cycle by cycle, on one
// emulated Plessor board that this process publishes behind the real USB
// transport, opened through this stack's sensor context. Time is a scripted
// clock that runs the board's script as the manager sleeps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/imageitem/image_item.h"
#include "core/messages.h"
#include "core/queue/msgqueue.h"
#include "core/sensor/sensor_context.h"
#include "device/chips/base_chip.h"
#include "device/manager/sensor_manager.h"
#include "device/transport/commio.h"
#include "emu/board_host.h"
#include "emu/board_script.h"
#include "stack/sensor_devices.h"
#include "stack/sensor_manager_parts.h"

namespace managertest {

struct Posted {
    QVMsgNumber number;
    int16_t status;
    uintptr_t parameter;
    void* data;
    uint32_t tick;
    int16_t stability = 0;
    uint32_t frame = 0;
    bool authenticated = false;
};

class ManagedSensor : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(emulator.AddBoard("usb:QLUSB-0:plessor", &why)) << why;
        script = std::make_unique<emu::BoardScript>(board().board());
        context = QVCreateStackSensorContext();
        QVOpenSensorRequest request{QV_COMM_USB_DRIVER, 0, QV_ACCESS_SHARED, {}};
        ASSERT_EQ(context->QVOpenNextSensor(&request), QV_OK);
        manager = std::make_unique<CQVSensorManager>(QVManagerQueues{&ops, &sensor, &services}, Parts(),
                                                     CQVSensorManager::Threading::Pumped);
    }

    void TearDown() override {
        clock.Run(nullptr);
        manager.reset();
        Take(ops);
        Take(services);
        while (QVThreadMsg* msg = sensor.QVGetMsg()) CQVMsgQueue::QVFreeMsg(msg);
        context.reset();
    }

    // The stack's stand-ins, with the calibrations counted.
    virtual QVSensorManagerParts Parts() {
        QVSensorManagerParts parts = QVStackSensorManagerParts();
        parts.calibrate = [this, standIn = parts.calibrate](CQVSensorInput& input, CQVBaseFingerprintChip& chip,
                                                            CQVBaseCommIO& io) {
            ++calibrations;
            if (duringCalibration) duringCalibration();
            return calibrationFails ? QVStatus(QV_FUNCTION_FAILED) : standIn(input, chip, io);
        };
        return parts;
    }

    emu::PublishedBoard& board() { return emulator.board(0); }
    CQVBaseCommIO& transport() { return *dynamic_cast<CQVBaseCommIO*>(context->QVGetCommIO()); }
    CQVBaseFingerprintChip& chip() { return *dynamic_cast<CQVBaseFingerprintChip*>(context->QVGetChip()); }
    QVSensorContextBlock& block() { return *context->QVGetBlock(); }
    uint32_t now() { return clock.tickCount(); }
    // The duty cycle powers the sensor down between its polls; register
    // writes need it up.
    void PowerOn() { ASSERT_EQ(transport().QVChangeHWSensorPowerState(false), QV_OK); }

    void Attach() {
        ASSERT_EQ(sensor.QVPostNewMsg(SVC_SEN_ATTACH_SENSOR, 0, 0, static_cast<IQVSensorContext*>(context.get())),
                  QV_OK);
    }

    // Runs cycles, keeping what reached the operations and services queues.
    void Cycles(int count) {
        for (int i = 0; i < count; ++i) {
            manager->QVRunCycle();
            Collect();
        }
    }

    // Runs cycles until `number` reached the operations or services queue;
    // false after `limit` cycles.
    bool CyclesUntil(QVMsgNumber number, int limit) {
        const std::size_t seen = Count(number);
        for (int i = 0; i < limit; ++i) {
            Cycles(1);
            if (Count(number) > seen) return true;
        }
        return false;
    }

    void RunFor(uint32_t ms) {
        const uint32_t from = now();
        while (now() - from < ms) Cycles(1);
    }

    std::size_t Count(QVMsgNumber number) const {
        std::size_t n = 0;
        for (const Posted& p : posted) n += p.number == number;
        return n;
    }

    std::vector<QVMsgNumber> Notices() const {
        std::vector<QVMsgNumber> out;
        for (const Posted& p : posted)
            if (p.number != SEN_SVC_NEW_IMAGE && p.number != SEN_OPS_GAIN_CONTROL_TYPE) out.push_back(p.number);
        return out;
    }

    void Collect() {
        for (Posted& p : Take(ops)) posted.push_back(p);
        for (Posted& p : Take(services)) posted.push_back(p);
    }

    // Every record off `queue`; image items are checked against the
    // transport's record of authenticated frames at once and freed.
    std::vector<Posted> Take(CQVMsgQueue& queue) {
        std::vector<Posted> out;
        while (QVThreadMsg* msg = queue.QVGetMsg()) {
            Posted p{msg->number, msg->status, msg->parameter, msg->data, now()};
            if (msg->number == SEN_SVC_NEW_IMAGE && msg->data) {
                const auto* item = static_cast<const QVImageItem*>(msg->data);
                p.stability = item->stabilityCode;
                p.frame = item->frameNumber;
                p.authenticated = context && context->QVGetCommIO() &&
                                  transport().frameAuthentication().IsFrameAuthenticated(item->frameNumber);
                std::free(msg->data);
                p.data = nullptr;
            } else if (msg->number == SEN_API_GET_REGISTER_BLOCK) {
                replyBuffers.emplace_back(static_cast<uint8_t*>(msg->data), std::free);
            }
            out.push_back(p);
            CQVMsgQueue::QVFreeMsg(msg);
        }
        return out;
    }

    // Attached, chip verified and calibrated, idle.
    void Verified() {
        Attach();
        ASSERT_TRUE(CyclesUntil(SEN_OPS_NEW_CHIP_TYPE, 50));
        Cycles(20);
        ASSERT_TRUE(manager->QVIsChipVerified());
        // Calibrated: just above the board's free-running level, where the
        // empty sensor stays quiet.
        ASSERT_EQ(chip().GetDetectThreshold(), emu::BoardOptions{}.tripPoint + 3);
    }

    emu::Emulator emulator{emu::Publishing::InProcess};
    emu::ScriptedClock clock;
    plat::ScopedClock useClock{clock};
    std::unique_ptr<emu::BoardScript> script;
    CQVMsgQueue ops{u"ManagerTestOpsQueue"};
    CQVMsgQueue sensor{u"ManagerTestSensorQueue"};
    CQVMsgQueue services{u"ManagerTestServicesQueue"};
    std::unique_ptr<CQVSensorContext> context;
    std::unique_ptr<CQVSensorManager> manager;
    std::vector<Posted> posted;
    std::vector<std::unique_ptr<uint8_t, decltype(&std::free)>> replyBuffers;
    int calibrations = 0;
    // Runs inside every calibration, as another process sharing the block would.
    std::function<void()> duringCalibration;
    bool calibrationFails = false;
};

}  // namespace managertest
