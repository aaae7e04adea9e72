// CPU of the sensor thread's cycle on an emulated Plessor board published in
// this process behind the USB transport: an idle cycle (the duty cycle's poll
// every 100 ms included, spread over the 20 cycles between polls) and a
// cycle that takes one image frame. Time runs on a manual clock, so sleeps
// cost nothing and what is measured is work. The frame figure includes the
// board's own work of building the frame (see device_input_bench's
// BM_BoardFrameOnly for that share). Budgets: an idle cycle <= 0.05 ms, a
// frame <= 1 ms on one core.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "core/messages.h"
#include "core/queue/msgqueue.h"
#include "core/sensor/sensor_context.h"
#include "device/manager/sensor_manager.h"
#include "emu/board_host.h"
#include "emu/board_script.h"
#include "stack/sensor_devices.h"
#include "stack/sensor_manager_parts.h"

namespace {

struct Sensor {
    Sensor() {
        std::string why;
        if (!emulator.AddBoard("usb:QLUSB-0:plessor", &why)) std::abort();
        context = QVCreateStackSensorContext();
        QVOpenSensorRequest request{QV_COMM_USB_DRIVER, 0, QV_ACCESS_SHARED, {}};
        if (context->QVOpenNextSensor(&request) != QV_OK) std::abort();
        manager = std::make_unique<CQVSensorManager>(QVManagerQueues{&ops, &sensor, &services},
                                                     QVStackSensorManagerParts(),
                                                     CQVSensorManager::Threading::Pumped);
        sensor.QVPostNewMsg(SVC_SEN_ATTACH_SENSOR, 0, 0, static_cast<IQVSensorContext*>(context.get()));
        // Verified, calibrated and back in the duty cycle.
        Cycles(400);
    }
    ~Sensor() {
        manager.reset();
        Drain();
        context.reset();
    }

    // Returns the images posted.
    int Drain() {
        int images = 0;
        for (CQVMsgQueue* queue : {&ops, &services})
            while (QVThreadMsg* msg = queue->QVGetMsg()) {
                if (msg->number == SEN_SVC_NEW_IMAGE) {
                    ++images;
                    std::free(msg->data);
                }
                CQVMsgQueue::QVFreeMsg(msg);
            }
        return images;
    }

    int Cycles(int count) {
        int images = 0;
        for (int i = 0; i < count; ++i) {
            manager->QVRunCycle();
            images += Drain();
        }
        return images;
    }

    emu::Board& board() { return emulator.board(0).board(); }

    emu::Emulator emulator{emu::Publishing::InProcess};
    emu::ScriptedClock clock;
    plat::ScopedClock useClock{clock};
    CQVMsgQueue ops{u"ManagerBenchOpsQueue"};
    CQVMsgQueue sensor{u"ManagerBenchSensorQueue"};
    CQVMsgQueue services{u"ManagerBenchServicesQueue"};
    std::unique_ptr<CQVSensorContext> context;
    std::unique_ptr<CQVSensorManager> manager;
};

void BM_IdleCycle(benchmark::State& state) {
    Sensor sensor;
    const uint64_t before = sensor.board().stats().registerBlocks;
    for (auto _ : state) sensor.manager->QVRunCycle();
    if (sensor.Drain() != 0) state.SkipWithError("an image while idle");
    // The polls ran: one register set every 100 ms.
    if (sensor.board().stats().registerBlocks - before < uint64_t(state.iterations()) / 40)
        state.SkipWithError("the duty cycle did not poll");
}
BENCHMARK(BM_IdleCycle);

void BM_FrameCycle(benchmark::State& state) {
    Sensor sensor;
    sensor.board().PlaceFinger();
    // The touch is seen and the stream runs.
    for (int i = 0; i < 400 && sensor.Cycles(1) == 0; ++i) {
    }
    int images = 0, sinceTouch = 0;
    for (auto _ : state) {
        sensor.manager->QVRunCycle();
        const int got = sensor.Drain();
        images += got;
        sinceTouch += got;
        // Well before the stream counts as stalled, a new touch.
        if (sinceTouch >= 800) {
            state.PauseTiming();
            sensor.board().LiftFinger();
            sensor.Cycles(400);
            sensor.board().PlaceFinger();
            for (int i = 0; i < 400 && sensor.Cycles(1) == 0; ++i) {
            }
            sinceTouch = 0;
            state.ResumeTiming();
        }
    }
    if (images == 0) state.SkipWithError("no image");
    state.counters["frames per cycle"] = double(images) / double(state.iterations());
    state.SetItemsProcessed(images);
}
BENCHMARK(BM_FrameCycle);

}  // namespace
