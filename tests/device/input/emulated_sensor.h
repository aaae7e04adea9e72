#pragma once
// One Plessor sensor for the input-stream tests: the emulated board behind
// its USB front-end and a wire log, served in this process, opened by the
// real USB transport, with a Plessor chip on a sensor block of its own and
// the stream over them. Time is a scripted clock that runs the board's
// script as the stream sleeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/queue/msgqueue.h"
#include "core/heap/sharedheap.h"
#include "device/chips/corvane_chip.h"
#include "device/chips/dellmar_chip.h"
#include "device/chips/halvex_chip.h"
#include "device/chips/plessor_chip.h"
#include "device/input/sensor_input.h"
#include "device/transport/usb_commio.h"
#include "emu/board_script.h"
#include "emu/usb_board.h"
#include "emu/wire_log.h"
#include "plat/devio.h"

namespace inputtest {

class Owner final : public IQVSensorInputOwner {
public:
    bool QVIsChipReady() const override { return ready; }
    bool ready = false;
};

// Settles as a gain controller does: stability 17 after `settleAfter`
// histograms, then every image stable enough to post.
class SettlingGainControl final : public IQVSensorGainControl {
public:
    explicit SettlingGainControl(int kind, uint32_t settleAfter = 3) : m_kind(kind), m_settleAfter(settleAfter) {}
    int QVGainControlKind() const override { return m_kind; }
    void QVGainControlGetRegisterSnapshot(QVImageItem&) override {}
    uint8_t QVGainControlGetStability(const uint16_t (&)[16]) override { return 0; }
    int QVGainControlCheckFrequency() override { return 0; }
    void QVGainControlPostMonitorRecord(const QVImageItem&) override {}
    void QVGainControlRun(uint32_t, QVImageItem& item, bool histogramMode) override {
        if (histogramMode) {
            item.stabilityCode = ++m_histograms >= m_settleAfter ? 17 : 0;
        } else {
            item.stabilityCode = 20;
        }
    }
    void QVGainControlDoFingerOffReset() override { m_histograms = 0; }
    void QVSetLogParams(uint32_t, const char*) override {}
    void QVGainControlSetMoistPct(uint32_t, uint32_t) override {}
    void QVGainControlRestoreFrequency() override {}
    void QVGainControlInitPhaseAndFreq() override {}
    void QVGainControlApplyPresets() override {}
    void QVGainControlBeginTransaction() override { ++transactions; }
    void QVGainControlEndTransaction() override {}

    int transactions = 0;

private:
    int m_kind;
    uint32_t m_settleAfter;
    uint32_t m_histograms = 0;
};

struct QueuedMsg {
    QVMsgNumber number;
    int16_t status;
    uintptr_t parameter;
    int16_t stability;  // of a posted image item
};

// Takes every record off `queue`, freeing them.
inline std::vector<QueuedMsg> Drain(CQVMsgQueue& queue) {
    std::vector<QueuedMsg> out;
    while (QVThreadMsg* msg = queue.QVGetMsg()) {
        int16_t stability = 0;
        if (msg->number == SEN_SVC_NEW_IMAGE && msg->data)
            stability = static_cast<const QVImageItem*>(msg->data)->stabilityCode;
        out.push_back({msg->number, msg->status, msg->parameter, stability});
        std::free(msg->data);
        CQVMsgQueue::QVFreeMsg(msg);
    }
    return out;
}

// The emulated board and the chip type of each chip class.
template <class Chip>
struct ChipBoard;
template <>
struct ChipBoard<CQVFingerprintChipPlessorA0> {
    static const emu::BoardFamily& family() { return emu::PlessorFamily(); }
    static constexpr uint32_t chipType = 0xAC010A01;
};
template <>
struct ChipBoard<CQVFingerprintChipHalvex> {
    static const emu::BoardFamily& family() { return *emu::FindFamily("halvex"); }
    static constexpr uint32_t chipType = 0xAD010B00;
};
template <>
struct ChipBoard<CQVFingerprintChipCorvaneB2> {
    static const emu::BoardFamily& family() { return emu::CorvaneFamily(); }
    static constexpr uint32_t chipType = 0xAF010B02;
};
template <>
struct ChipBoard<CQVFingerprintChipDellmarCx> {
    static const emu::BoardFamily& family() { return emu::DellmarFamily(); }
    static constexpr uint32_t chipType = 0xAF020C01;
};

template <class Chip>
class EmulatedSensorOf {
public:
    explicit EmulatedSensorOf(emu::BoardOptions options = {}, QVGainControlFactory gainControls = {},
                              uint32_t startTick = 0)
        : board(std::make_shared<emu::Board>(ChipBoard<Chip>::family(), options)),
          usb(std::make_shared<emu::UsbBoard>(board, emu::UsbIdentity{})),
          log(std::make_shared<emu::WireLog>(usb)),
          device(u"\\\\.\\QLUSB-0", log),
          script(*board),
          clock(startTick),
          useClock(clock),
          blockStore(std::make_unique<QVSensorContextBlock>()) {
        EXPECT_TRUE(device.Plug());
        QVOpenSensorRequest request{};
        const std::u16string name = u"\\\\.\\QLUSB-0";
        std::copy(name.begin(), name.end(), request.deviceName);
        EXPECT_EQ(io.QVOpenCommIOByDriverName(request, false, nullptr), QV_OK);
        EXPECT_EQ(heap.QVCreateLocalSharedMemory(65536, sizeof(QVSharedListRoot), nullptr), QV_OK);
        block().params.chipType = ChipBoard<Chip>::chipType;
        chip = std::make_unique<Chip>(
            QVChipBlockView{&block().holdWord, &block().registerBlockCount, &block().params.chipType,
                            &block().params.controlRecord, static_cast<QVSharedListRoot*>(heap.QVMemory())},
            &heap);
        EXPECT_EQ(chip->QVFingerprintChipCreate(&io), QV_OK);
        // As the attach does: the chip gets its register set.
        EXPECT_EQ(chip->ResetSensor(), QV_OK);
        pipeline = std::make_unique<CQVImagePipeline>(
            QVImageGeometry{chip->GetImageWidth(), chip->GetImageHeight(), chip->GetResolution()});
        QVSensorInputParts parts;
        parts.chip = chip.get();
        parts.transport = &io;
        parts.block = &block();
        input = std::make_unique<CQVSensorInput>(owner, parts, sensorQueue, servicesQueue, *pipeline,
                                                 std::move(gainControls));
        clock.Run(&script);
    }

    ~EmulatedSensorOf() {
        clock.Run(nullptr);
        Drain(sensorQueue);
        Drain(servicesQueue);
        input.reset();
        io.QVCloseCommIO(false);
    }

    QVSensorContextBlock& block() { return *blockStore; }

    // Verifies the chip and marks it ready, as the manager's chip check does.
    void Verify() {
        ASSERT_EQ(input->QVVerifyChipType(), QV_OK);
        owner.ready = true;
        Drain(sensorQueue);
    }

    // One cycle of the sensor thread as far as the stream goes.
    int Cycle() {
        input->QVWritePendingRegisters();
        const int result = input->QVProcessNextInput(deadline);
        if (result == kQVStepNothingReceived) input->QVDutyCycleStep(deadline);
        clock.sleep(5);
        return result;
    }

    std::shared_ptr<emu::Board> board;
    std::shared_ptr<emu::UsbBoard> usb;
    std::shared_ptr<emu::WireLog> log;
    plat::InProcessDevice device;
    emu::BoardScript script;
    emu::ScriptedClock clock;
    plat::ScopedClock useClock;
    std::unique_ptr<QVSensorContextBlock> blockStore;
    Owner owner;
    CQVQuorvanelDriverCommIO io;
    CQVSharedHeap heap;
    std::unique_ptr<Chip> chip;
    std::unique_ptr<CQVImagePipeline> pipeline;
    CQVMsgQueue sensorQueue{u"InputTestSensorQueue"};
    CQVMsgQueue servicesQueue{u"InputTestServicesQueue"};
    std::unique_ptr<CQVSensorInput> input;
    uint32_t deadline = 0;
};

using EmulatedSensor = EmulatedSensorOf<CQVFingerprintChipPlessorA0>;

inline QVGainControlFactory Settling(uint32_t settleAfter = 3) {
    return [settleAfter](int kind, const QVGainControlSetup&) {
        return std::make_unique<SettlingGainControl>(kind, settleAfter);
    };
}

}  // namespace inputtest
