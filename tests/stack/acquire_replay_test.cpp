// Captures written from what the stack read in a live acquisition, replayed
// by the capture-file simulator through a second services manager: the
// replay carries the frame the live session read and acquires its finger.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "acquire_session.h"
#include "core/files/osfile.h"
#include "core/registry/registry_key.h"
#include "core/servicesmgr.h"
#include "device/transport/sim_commio.h"
#include "device/transport/usb_commio.h"
#include "emu/board_family.h"
#include "emu/board_host.h"
#include "emu/capture_writer.h"
#include "emu/image_source.h"
#include "plat/clock.h"
#include "plat/text.h"
#include "stack/manager_factory.h"
#include "stack/sensor_devices.h"
#include "stack_fixture.h"
#include "testsupport/sandbox.h"

using namespace acquiresession;

namespace {

constexpr uint32_t kReplayAcquireAllowanceMs = 10000;
constexpr double kSameFingerCorrelation = 0.95;

// The system clock, moved forward when the test says: the simulated finger
// comes seconds after the simulator starts, and the test does not wait for it.
class JumpingClock final : public plat::Clock {
public:
    uint32_t tickCount() override { return plat::systemClock().tickCount() + m_jumpedMs.load(); }
    uint64_t fileTime() override { return plat::systemClock().fileTime() + uint64_t{m_jumpedMs.load()} * 10000; }
    void sleep(uint32_t ms) override { plat::systemClock().sleep(ms); }
    void Jump(uint32_t ms) { m_jumpedMs += ms; }

private:
    std::atomic<uint32_t> m_jumpedMs{0};
};

// Every whole histogram and image block a transport gave the stack, in order.
struct ReadBlocks {
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> histograms, images;

    void Note(const QVReadRequest& request) {
        if (!request.buffer || request.received != request.wanted) return;
        std::lock_guard lock(mutex);
        if (request.wanted == QV_SIM_HISTOGRAM_BLOCK)
            histograms.emplace_back(request.buffer, request.buffer + request.received);
        else if (request.wanted == QV_SIM_IMAGE_BLOCK)
            images.emplace_back(request.buffer, request.buffer + request.received);
    }
};

// Whether `block` begins with the `bytes` a capture of it holds.
bool BeginsWith(const std::vector<uint8_t>& block, const std::vector<uint8_t>& capture, uint32_t bytes) {
    return block.size() >= bytes && capture.size() >= bytes &&
           std::equal(block.begin(), block.begin() + bytes, capture.begin());
}

template <class Transport>
class Recording final : public Transport {
public:
    explicit Recording(ReadBlocks& blocks) : m_blocks(blocks) {}
    QVStatus QVReadInputData(QVReadRequest& request) override {
        const QVStatus status = Transport::QVReadInputData(request);
        if (status == QV_OK) m_blocks.Note(request);
        return status;
    }

private:
    ReadBlocks& m_blocks;
};

class RecordingDevices final : public QVSensorDeviceFactory {
public:
    QVStatus QVCreateCommIO(QVCommKind kind, std::unique_ptr<IQVCommIO>& transport) override {
        if (kind == QVCommKind::UsbDriver)
            transport = std::make_unique<Recording<CQVQuorvanelDriverCommIO>>(live);
        else if (kind == QVCommKind::CaptureSimulator)
            transport = std::make_unique<Recording<CQVSimulatorCommIO>>(replayed);
        else
            return QVStackSensorDevices().QVCreateCommIO(kind, transport);
        return QV_OK;
    }
    QVStatus QVCreateFingerprintChip(QVChipFamily family, QVSensorContextBlock* block, CQVSharedHeap* heap,
                                     IQVCommIO& transport, std::unique_ptr<IQVFingerprintChip>& chip) override {
        return QVStackSensorDevices().QVCreateFingerprintChip(family, block, heap, transport, chip);
    }

    ReadBlocks live, replayed;
};

// The stack's managers, with sensor contexts on the given devices and
// simulator selector.
class ReplayFactory final : public QVManagerFactory {
public:
    ReplayFactory(QVSensorDeviceFactory& devices, uint32_t simulatorSelector)
        : m_devices(devices), m_selector(simulatorSelector) {}
    std::unique_ptr<IQVManager> QVCreateOpsManager(const QVManagerQueues& queues) override {
        return m_stack.QVCreateOpsManager(queues);
    }
    std::unique_ptr<IQVManager> QVCreateSensorManager(const QVManagerQueues& queues) override {
        return m_stack.QVCreateSensorManager(queues);
    }
    std::unique_ptr<IQVSensorContext> QVCreateSensorContext() override {
        auto context = std::make_unique<CQVSensorContext>(&m_devices);
        context->QVSetSimulatorSelector(m_selector);
        return context;
    }
    std::unique_ptr<IQVUpload> QVCreateUpload(CQVMsgQueue* services) override {
        return m_stack.QVCreateUpload(services);
    }

private:
    CQVStackManagerFactory m_stack;
    QVSensorDeviceFactory& m_devices;
    uint32_t m_selector;
};

Acquired AcquireThrough(ReplayFactory& factory, const std::function<void()>& placeFinger) {
    CQVServicesMgr manager(&factory);
    EXPECT_EQ(manager.QVCreate(), QV_OK);
    EXPECT_EQ(manager.QVOpenSensor(nullptr, QV_ACCESS_SHARED), QV_OK);
    Events events(manager);
    Acquired image = AcquireOne(manager, events, placeFinger, kReplayAcquireAllowanceMs);
    EXPECT_EQ(manager.QVClose(), QV_OK);
    return image;
}

class StackAcquireReplay : public ::testing::Test {
protected:
    void TearDown() override { stacktest::DeleteSensorRecords(); }
};

// A capture holds one histogram and one image frame, and the simulator
// replays that pair for every read of a transaction. The live session's
// acquired image is not one raw frame: the gain controller changes the
// board's settings from frame to frame and the pipeline equalises,
// normalises and averages the frames alike enough. So the replay carries the
// last frame the live session read, byte for byte in every block it reads,
// and its acquired image - conditioned from that frame alone - shows the
// finger the live image shows.
TEST_F(StackAcquireReplay, ReplayedCapturesOfALiveAcquisitionAcquireItsImage) {
    JumpingClock clock;
    plat::ScopedClock useClock(clock);
    const std::u16string directory = plat::toWide(testsupport::sandboxDir() + "/acquired captures");
    CQVRegistryKey sensors(stacktest::kSensorsKey, HKEY_LOCAL_MACHINE);
    const char16_t* none = nullptr;
    // Mode 2: the finger stays once it came, and every read replays pair 0.
    ASSERT_EQ(sensors.QVSetDWORD(none, u"Current Sim Mode", 2), QV_OK);
    ASSERT_EQ(sensors.QVUpdateString(none, u"Sim Data Store Path", directory.c_str()), QV_OK);
    ASSERT_TRUE(CQVOSFile().QVCreateDirectoryPath((directory + u"\\").c_str()));

    emu::Emulator emulator{emu::Publishing::InProcess};
    std::string why;
    ASSERT_TRUE(emulator.AddBoard("usb:QLUSB-0:plessor:noise=0", &why)) << why;
    emu::Board& board = emulator.board(0).board();
    board.SetImageSource(emu::MakeRidgePatternSource(5));
    RecordingDevices devices;
    ReplayFactory liveFactory(devices, 0);
    const Acquired live = AcquireThrough(liveFactory, [&] { board.PlaceFinger(); });
    ASSERT_TRUE(live.done);
    ASSERT_EQ(live.status, QV_OK);
    ASSERT_EQ(live.pixels.size(), 96u * 96u);
    std::vector<uint8_t> histogram, image;
    {
        std::lock_guard lock(devices.live.mutex);
        ASSERT_FALSE(devices.live.histograms.empty());
        ASSERT_FALSE(devices.live.images.empty());
        histogram = devices.live.histograms.back();
        image = devices.live.images.back();
    }
    const emu::CaptureWriter writer(emu::PlessorFamily(), directory);
    ASSERT_TRUE(writer.WriteHistogram(0, histogram));
    ASSERT_TRUE(writer.WriteImage(0, image));
    board.LiftFinger();
    const uint64_t boardFrames = board.stats().imageFrames;

    ReplayFactory replayFactory(devices, 2);
    const Acquired replayed = AcquireThrough(replayFactory, [&] { clock.Jump(7000); });
    ASSERT_TRUE(replayed.done);
    EXPECT_EQ(replayed.status, QV_OK);
    EXPECT_EQ(board.stats().imageFrames, boardFrames);  // the board itself was not asked
    {
        std::lock_guard lock(devices.replayed.mutex);
        ASSERT_FALSE(devices.replayed.images.empty());
        for (const std::vector<uint8_t>& block : devices.replayed.histograms)
            EXPECT_TRUE(BeginsWith(block, histogram, QV_SIM_HISTOGRAM_CAPTURE_BYTES));
        for (const std::vector<uint8_t>& block : devices.replayed.images)
            EXPECT_TRUE(BeginsWith(block, image, QV_SIM_IMAGE_CAPTURE_BYTES));
    }
    EXPECT_EQ(replayed.width, live.width);
    EXPECT_EQ(replayed.height, live.height);
    // The same finger conditioned from the settled frame alone scores above
    // 0.99 against the live image; a capture of another finger scores near 0.3.
    const std::vector<double> replayedGrey(replayed.pixels.begin(), replayed.pixels.end());
    const std::vector<double> liveGrey(live.pixels.begin(), live.pixels.end());
    EXPECT_GE(Correlation(replayedGrey, liveGrey), kSameFingerCorrelation);
}

}  // namespace
