// Captures recorded from the emulated Plessor board, as the stack drove it
// over the USB driver transport, replay through the simulator as the same
// frames: the same histogram bins and the same pixels.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/imageitem/image_item.h"
#include "core/heap/sharedheap.h"
#include "device/chips/plessor_chip.h"
#include "device/link/frame_unpack.h"
#include "emu/capture_writer.h"
#include "emu/image_source.h"
#include "sim_fixture.h"

using namespace simtest;

namespace {

struct LiveFrames {
    std::vector<uint8_t> histogram, image, pixels;
};

class SimReplayTest : public SimTransportTest {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(emulator.AddBoard("usb:QLUSB-0:plessor", &why)) << why;
        ASSERT_EQ(usb.QVOpenCommIOByDriverName(transporttest::RequestFor(emulator.board(0).deviceName()), false,
                                               nullptr),
                  QV_OK);
        ASSERT_EQ(heap.QVCreateLocalSharedMemory(16384, sizeof(QVSharedListRoot), nullptr), QV_OK);
        chip = std::make_unique<CQVFingerprintChipPlessorA0>(
            QVChipBlockView{&hold, &registerBlockCount, &chipType, &record,
                            static_cast<QVSharedListRoot*>(heap.QVMemory())},
            &heap);
        ASSERT_EQ(chip->QVFingerprintChipCreate(&usb), QV_OK);
    }
    void TearDown() override {
        usb.QVCloseCommIO(false);
        SimTransportTest::TearDown();
    }

    std::vector<uint8_t> ReadBlock(CQVBaseCommIO& io, uint32_t size) {
        std::vector<uint8_t> block(size);
        QVReadRequest request{uint16_t(size), 0, uint16_t(size), 500, 0, 0, block.data()};
        EXPECT_EQ(io.QVReadInputData(request), QV_OK);
        block.resize(request.received);
        return block;
    }

    // One impression of `source`: a histogram frame, then an image frame.
    LiveFrames Touch(uint32_t source) {
        emu::Board& board = emulator.board(0).board();
        board.SetImageSource(emu::MakeRidgePatternSource(source));
        board.PlaceFinger();
        LiveFrames live;
        EXPECT_EQ(chip->ResetSensor(), QV_OK);
        EXPECT_EQ(chip->SetupHistogramMode(), 1);
        EXPECT_EQ(chip->TriggerOneShot(), QV_OK);
        live.histogram = ReadBlock(usb, chip->GetHistogramBlockSize());
        EXPECT_EQ(chip->SetupContactAreaMode(), QV_OK);
        EXPECT_EQ(chip->QVEnableImage(), QV_OK);
        EXPECT_EQ(usb.StartFrameAuthentication(*chip), QV_OK);
        EXPECT_EQ(chip->TriggerOneShot(), QV_OK);
        live.image = ReadBlock(usb, chip->GetImageBlockSize());
        live.pixels = Pixels(live.image, usb.frameAuthentication(), false);
        board.LiftFinger();
        return live;
    }

    std::vector<uint8_t> Pixels(const std::vector<uint8_t>& block, qvlink::CQVFrameAuthentication& auth,
                                bool fromSimulator) {
        std::vector<uint8_t> pixels(96 * 96);
        const qvlink::QVFrameLayout layout{96, 96, chip->GetPacketRows(), chip->GetPixelBits(), false};
        EXPECT_EQ(qvlink::QVUnpackImageRows(block, layout, pixels, auth, 1, fromSimulator),
                  qvlink::QVUnpackResult::Authenticated);
        return pixels;
    }

    std::vector<uint32_t> Bins(const std::vector<uint8_t>& block) {
        auto item = std::make_unique<QVImageItem>();
        EXPECT_EQ(chip->ParseHistogram(*item, block), 17u);
        return std::vector<uint32_t>(item->histogram, item->histogram + 8);
    }

    emu::Emulator emulator{emu::Publishing::InProcess};
    CQVQuorvanelDriverCommIO usb;
    CQVSharedHeap heap;
    uint32_t hold = 0;
    uint32_t registerBlockCount = 0;
    uint32_t chipType = 0xAC010A01;
    QVControlRecord record{};
    std::unique_ptr<CQVFingerprintChipPlessorA0> chip;
};

TEST_F(SimReplayTest, ReplayGivesTheFramesTheBoardSent) {
    Configure(4);
    const emu::CaptureWriter writer(emu::PlessorFamily(), directory);
    std::vector<LiveFrames> live;
    for (uint32_t n = 0; n < 2; ++n) {
        live.push_back(Touch(n + 1));
        ASSERT_EQ(live[n].histogram.size(), 91u);
        ASSERT_EQ(live[n].image.size(), 4697u);
        ASSERT_TRUE(writer.WriteHistogram(n, live[n].histogram));
        ASSERT_TRUE(writer.WriteImage(n, live[n].image));
    }
    ASSERT_NE(live[0].image, live[1].image);

    CQVSimulatorCommIO sim;
    ASSERT_EQ(sim.QVOpenCommIOByDriverName(transporttest::RequestFor(u"\\\\.\\QLUSB-0"), false, nullptr), QV_OK);
    clock.advance(7000);
    for (uint32_t n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        if (n > 0) sim.MarkTransactionEnd();
        const std::vector<uint8_t> histogram = ReadBlock(sim, 91);
        ASSERT_EQ(histogram.size(), 91u);
        EXPECT_EQ(Bins(histogram), Bins(live[n].histogram));
        const std::vector<uint8_t> image = ReadBlock(sim, 4697);
        ASSERT_EQ(image.size(), 4697u);
        EXPECT_EQ(Pixels(image, sim.frameAuthentication(), true), live[n].pixels);
    }
}

// The writer takes only the frames it knows, and what it writes the
// simulator takes whole.
TEST_F(SimReplayTest, WriterRefusesWhatIsNoFrame) {
    Configure(0);
    const emu::CaptureWriter writer(emu::PlessorFamily(), directory);
    const LiveFrames live = Touch(3);
    EXPECT_EQ(writer.histogramBytes(), QV_SIM_HISTOGRAM_CAPTURE_BYTES);
    EXPECT_EQ(writer.imageBytes(), QV_SIM_IMAGE_CAPTURE_BYTES);
    EXPECT_FALSE(writer.WriteHistogram(0, live.image));
    EXPECT_FALSE(writer.WriteImage(0, live.histogram));
    EXPECT_FALSE(writer.WriteImage(0, std::span(live.image).first(4613)));
    EXPECT_FALSE(CQVOSFile().QVFileExists(QVSimCapturePath(directory, QV_SIM_IMAGE_CAPTURE, 0).c_str()));
    const emu::CaptureWriter nowhere(emu::PlessorFamily(), directory + u"\\missing");
    EXPECT_FALSE(nowhere.WriteHistogram(0, live.histogram));

    ASSERT_TRUE(writer.WriteImage(7, live.image));
    std::FILE* f = plat::openFile(QVSimCapturePath(directory, QV_SIM_IMAGE_CAPTURE, 7), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> bytes(5000);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    EXPECT_TRUE(QVIsSimCapture(QV_SIM_IMAGE_CAPTURE, bytes.data(), bytes.size()));
}

}  // namespace
