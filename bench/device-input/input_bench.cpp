// CPU of the sensor thread's input steps against an emulated Plessor board
// in this process behind the USB transport: one duty-cycle poll (power-up,
// detect snapshot, register set, power-down) and one image frame (read,
// unpack, authentication, pipeline, posting). Time runs on a manual clock, so
// the transport's and the board's sleeps cost nothing and what is measured
// is work. The board's own share (building the frame it sends) is measured
// apart, to be taken off the frame's figure.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "core/queue/msgqueue.h"
#include "core/heap/sharedheap.h"
#include "device/chips/plessor_chip.h"
#include "device/input/sensor_input.h"
#include "device/transport/usb_commio.h"
#include "emu/usb_board.h"
#include "plat/clock.h"
#include "plat/devio.h"

namespace {

const char16_t* kDevice = u"\\\\.\\QLINPUT-0";

class Owner final : public IQVSensorInputOwner {
public:
    bool QVIsChipReady() const override { return true; }
};

// Stable from the first frame, so every image goes the whole way.
class SteadyGainControl final : public IQVSensorGainControl {
public:
    int QVGainControlKind() const override { return kQVAGCController; }
    void QVGainControlGetRegisterSnapshot(QVImageItem&) override {}
    uint8_t QVGainControlGetStability(const uint16_t (&)[16]) override { return 20; }
    int QVGainControlCheckFrequency() override { return 0; }
    void QVGainControlPostMonitorRecord(const QVImageItem&) override {}
    void QVGainControlRun(uint32_t, QVImageItem& item, bool) override { item.stabilityCode = 20; }
    void QVGainControlDoFingerOffReset() override {}
    void QVSetLogParams(uint32_t, const char*) override {}
    void QVGainControlSetMoistPct(uint32_t, uint32_t) override {}
    void QVGainControlRestoreFrequency() override {}
    void QVGainControlInitPhaseAndFreq() override {}
    void QVGainControlApplyPresets() override {}
    void QVGainControlBeginTransaction() override {}
    void QVGainControlEndTransaction() override {}
};

struct Sensor {
    plat::ManualClock clock;
    plat::ScopedClock useClock{clock};
    std::shared_ptr<emu::Board> board = std::make_shared<emu::Board>(emu::PlessorFamily());
    std::shared_ptr<emu::UsbBoard> usb = std::make_shared<emu::UsbBoard>(board, emu::UsbIdentity{});
    plat::InProcessDevice device{kDevice, usb};
    CQVQuorvanelDriverCommIO io;
    CQVSharedHeap heap;
    std::unique_ptr<QVSensorContextBlock> block = std::make_unique<QVSensorContextBlock>();
    std::unique_ptr<CQVFingerprintChipPlessorA0> chip;
    std::unique_ptr<CQVImagePipeline> pipeline;
    CQVMsgQueue sensorQueue{u"InputBenchSensorQueue"};
    CQVMsgQueue servicesQueue{u"InputBenchServicesQueue"};
    Owner owner;
    std::unique_ptr<CQVSensorInput> input;
    uint32_t deadline = 0;

    Sensor() {
        device.Plug();
        QVOpenSensorRequest request{};
        const std::u16string name = kDevice;
        std::copy(name.begin(), name.end(), request.deviceName);
        if (io.QVOpenCommIOByDriverName(request, false, nullptr) != QV_OK) std::abort();
        if (heap.QVCreateLocalSharedMemory(65536, sizeof(QVSharedListRoot), nullptr) != QV_OK) std::abort();
        block->params.chipType = 0xAC010A01;
        chip = std::make_unique<CQVFingerprintChipPlessorA0>(
            QVChipBlockView{&block->holdWord, &block->registerBlockCount, &block->params.chipType,
                            &block->params.controlRecord, static_cast<QVSharedListRoot*>(heap.QVMemory())},
            &heap);
        if (chip->QVFingerprintChipCreate(&io) != QV_OK || chip->ResetSensor() != QV_OK) std::abort();
        pipeline = std::make_unique<CQVImagePipeline>(
            QVImageGeometry{chip->GetImageWidth(), chip->GetImageHeight(), chip->GetResolution()});
        QVSensorInputParts parts;
        parts.chip = chip.get();
        parts.transport = &io;
        parts.block = block.get();
        input = std::make_unique<CQVSensorInput>(
            owner, parts, sensorQueue, servicesQueue, *pipeline,
            [](int, const QVGainControlSetup&) { return std::make_unique<SteadyGainControl>(); });
        if (input->QVVerifyChipType() != QV_OK) std::abort();
        Drain(sensorQueue);
    }
    ~Sensor() {
        Drain(servicesQueue);
        input.reset();
        io.QVCloseCommIO(false);
    }
    static void Drain(CQVMsgQueue& queue) {
        while (QVThreadMsg* msg = queue.QVGetMsg()) {
            std::free(msg->data);
            CQVMsgQueue::QVFreeMsg(msg);
        }
    }
};

void BM_DutyCyclePoll(benchmark::State& state) {
    Sensor sensor;
    if (sensor.input->QVSetInputMode(QV_INPUT_DUTY_CYCLE_MODE_OFF) != QV_OK) std::abort();
    const uint64_t before = sensor.board->stats().registerBlocks;
    for (auto _ : state) {
        sensor.deadline = plat::tickCount() - 1;
        sensor.input->QVDutyCycleStep(sensor.deadline);
    }
    // Every step was a poll: one register set each.
    if (sensor.board->stats().registerBlocks - before != uint64_t(state.iterations()))
        state.SkipWithError("a step did not poll");
    if (sensor.input->QVGetInputMode() != QV_INPUT_DUTY_CYCLE_MODE_OFF) state.SkipWithError("left the duty cycle");
}
BENCHMARK(BM_DutyCyclePoll);

void BM_ImageFrame(benchmark::State& state) {
    Sensor sensor;
    if (sensor.input->QVSetInputMode(QV_INPUT_GET_IMAGE_MODE) != QV_OK) std::abort();
    sensor.board->PlaceFinger();
    sensor.chip->TriggerOneShot();
    for (auto _ : state) {
        const int result = sensor.input->QVProcessNextInput(sensor.deadline);
        if (result != kQVStepImage && result != QV_INPUT_STALLED) state.SkipWithError("no image");
        Sensor::Drain(sensor.servicesQueue);
    }
}
BENCHMARK(BM_ImageFrame);

// The board's share of a frame: the trigger, building and queueing the
// block, and taking it off the queue.
void BM_BoardFrameOnly(benchmark::State& state) {
    emu::Board board(emu::PlessorFamily());
    board.PlaceFinger();
    const uint8_t trigger[] = {0x81, 0x00, 0x81, 0x04, 0x81, 0x00};
    uint8_t buffer[8704];
    for (auto _ : state) {
        board.Write(trigger);
        benchmark::DoNotOptimize(board.Read(buffer));
    }
}
BENCHMARK(BM_BoardFrameOnly);

}  // namespace
