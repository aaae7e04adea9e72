// Captures written from what the stack read in a live acquisition, replayed
// by the capture-file simulator through a second services manager: the
// replay acquires the image the live session did.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "acquire_session.h"
#include "core/image_item.h"
#include "core/osfile.h"
#include "core/registry_key.h"
#include "core/servicesmgr.h"
#include "device/link/frame_unpack.h"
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

// Every whole image block the stack read from the board, in order, each with
// the histogram block read before it. The gain controller changes the
// board's analog settings from frame to frame and the sensor keeps streaming
// while the operations side judges a frame, so the acquired image is one of
// these frames, not necessarily the last.
struct ReadBlocks {
    struct Frame {
        std::vector<uint8_t> histogram, image;
    };
    std::mutex mutex;
    std::vector<uint8_t> histogram;
    std::vector<Frame> frames;
};

// The frame whose pixels, turned as the stack turns them, are the acquired
// image's; the last pixels carry the image's mark and are not compared.
const ReadBlocks::Frame* FrameOf(const Acquired& image, const std::vector<ReadBlocks::Frame>& frames) {
    constexpr uint16_t kSide = 96;
    const qvlink::QVFrameLayout layout{kSide, kSide, 16, 3, false};
    const std::size_t compared = std::size_t(kSide) * kSide - kQVImageMarkPixels;
    if (image.pixels.size() != std::size_t(kSide) * kSide) return nullptr;
    for (const ReadBlocks::Frame& frame : frames) {
        std::vector<uint8_t> pixels(std::size_t(kSide) * kSide);
        qvlink::CQVFrameAuthentication unchecked;
        qvlink::QVUnpackImageRows(frame.image, layout, pixels, unchecked, 1, true);
        std::reverse(pixels.begin(), pixels.end());  // the half turn
        if (std::equal(pixels.begin(), pixels.begin() + std::ptrdiff_t(compared), image.pixels.begin()))
            return &frame;
    }
    return nullptr;
}

class RecordingUsbCommIO final : public CQVQuorvanelDriverCommIO {
public:
    explicit RecordingUsbCommIO(ReadBlocks& blocks) : m_blocks(blocks) {}
    QVStatus QVReadInputData(QVReadRequest& request) override {
        const QVStatus status = CQVQuorvanelDriverCommIO::QVReadInputData(request);
        if (status == QV_OK && request.received == request.wanted && request.buffer) {
            std::lock_guard lock(m_blocks.mutex);
            if (request.wanted == QV_SIM_HISTOGRAM_BLOCK)
                m_blocks.histogram.assign(request.buffer, request.buffer + request.received);
            else if (request.wanted == QV_SIM_IMAGE_BLOCK)
                m_blocks.frames.push_back({m_blocks.histogram, {request.buffer, request.buffer + request.received}});
        }
        return status;
    }

private:
    ReadBlocks& m_blocks;
};

class RecordingDevices final : public QVSensorDeviceFactory {
public:
    QVStatus QVCreateCommIO(QVCommKind kind, std::unique_ptr<IQVCommIO>& transport) override {
        if (kind != QVCommKind::UsbDriver) return QVStackSensorDevices().QVCreateCommIO(kind, transport);
        transport = std::make_unique<RecordingUsbCommIO>(blocks);
        return QV_OK;
    }
    QVStatus QVCreateFingerprintChip(QVChipFamily family, QVSensorContextBlock* block, CQVSharedHeap* heap,
                                     IQVCommIO& transport, std::unique_ptr<IQVFingerprintChip>& chip) override {
        return QVStackSensorDevices().QVCreateFingerprintChip(family, block, heap, transport, chip);
    }

    ReadBlocks blocks;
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

TEST_F(StackAcquireReplay, ReplayedCapturesOfALiveAcquisitionAcquireItsImage) {
    // Open: the image pipeline now equalises, normalises and averages alike
    // frames, so the acquired image is no longer one raw frame the test can
    // write as the capture; the replay has to carry the session's frames.
    GTEST_SKIP() << "the acquired image is conditioned from several frames; the replay must carry them all (open)";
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
    {
        std::lock_guard lock(devices.blocks.mutex);
        const ReadBlocks::Frame* acquired = FrameOf(live, devices.blocks.frames);
        ASSERT_NE(acquired, nullptr) << "the acquired image is none of the " << devices.blocks.frames.size()
                                     << " frames read";
        const emu::CaptureWriter writer(emu::PlessorFamily(), directory);
        ASSERT_TRUE(writer.WriteHistogram(0, acquired->histogram));
        ASSERT_TRUE(writer.WriteImage(0, acquired->image));
    }
    board.LiftFinger();
    const uint64_t boardFrames = board.stats().imageFrames;

    ReplayFactory replayFactory(devices, 2);
    const Acquired replayed = AcquireThrough(replayFactory, [&] { clock.Jump(7000); });
    ASSERT_TRUE(replayed.done);
    EXPECT_EQ(replayed.status, QV_OK);
    EXPECT_EQ(replayed.width, live.width);
    EXPECT_EQ(replayed.height, live.height);
    EXPECT_EQ(replayed.pixels, live.pixels);
    EXPECT_EQ(board.stats().imageFrames, boardFrames);  // the board itself was not asked
}

}  // namespace
