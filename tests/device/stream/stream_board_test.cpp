// The stream on a Plessor chip against the emulated Plessor board behind the
// USB driver transport: the board's frame becomes an authenticated item.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "core/queue/msgqueue.h"
#include "core/heap/sharedheap.h"
#include "device/chips/plessor_chip.h"
#include "device/stream/stream_input.h"
#include "device/transport/usb_commio.h"
#include "emu/board_host.h"
#include "emu/image_source.h"
#include "plat/clock.h"

namespace {

// Stores received registers in the chip's shadow, as the input stream does.
class ShadowHost final : public IQVStreamHost {
public:
    explicit ShadowHost(CQVBaseFingerprintChip& chip) : m_chip(chip) {}
    bool QVIsHeld() const override { return false; }
    QVStatus QVRecvRegisterInput(std::span<const uint8_t> set) override {
        for (std::size_t i = 0; i + 1 < set.size() && i / 2 < m_chip.GetRegisterCount(); i += 2)
            m_chip.QVSaveValue(set[i], set[i + 1], true);
        ++sets;
        return QV_OK;
    }
    void QVBeginStreaming() override {}
    QVStatus QVStartStream(uint8_t) override { return QV_OK; }
    int QVFoilStep(uint8_t, std::span<const uint8_t>, std::span<const uint8_t>) override { return 0; }

    int sets = 0;

private:
    CQVBaseFingerprintChip& m_chip;
};

TEST(StreamBoard, PlessorFrameBecomesAnAuthenticatedItem) {
    plat::ManualClock clock;
    plat::ScopedClock useClock{clock};
    emu::Emulator emulator{emu::Publishing::InProcess};
    std::string why;
    ASSERT_TRUE(emulator.AddBoard("usb:QLUSB-0:plessor", &why)) << why;
    CQVQuorvanelDriverCommIO io;
    QVOpenSensorRequest request{};
    const std::u16string device = emulator.board(0).deviceName();
    std::copy(device.begin(), device.end(), request.deviceName);
    ASSERT_EQ(io.QVOpenCommIOByDriverName(request, false, nullptr), QV_OK);

    CQVSharedHeap heap;
    ASSERT_EQ(heap.QVCreateLocalSharedMemory(16384, sizeof(QVSharedListRoot), nullptr), QV_OK);
    uint32_t hold = 0, registerBlockCount = 0, chipType = 0xAC010A01;
    QVControlRecord record{};
    CQVFingerprintChipPlessorA0 chip(
        {&hold, &registerBlockCount, &chipType, &record, static_cast<QVSharedListRoot*>(heap.QVMemory())}, &heap);
    ASSERT_EQ(chip.QVFingerprintChipCreate(&io), QV_OK);
    ASSERT_EQ(chip.ResetSensor(), QV_OK);
    ASSERT_EQ(chip.QVEnableImage(), QV_OK);

    CQVImagePipeline pipeline({chip.GetImageWidth(), chip.GetImageHeight(), chip.GetResolution()});
    CQVMsgQueue services{u"StreamBoardServices"};
    ShadowHost host(chip);
    CQVStreamInput stream(io, chip, record, pipeline, services, host, {180, 0, false, false});
    stream.state().mode = 4;

    emulator.board(0).board().SetImageSource(emu::MakeRidgePatternSource(2));
    emulator.board(0).board().PlaceFinger();
    ASSERT_EQ(io.StartFrameAuthentication(chip), QV_OK);
    ASSERT_EQ(chip.TriggerOneShot(), QV_OK);

    QVImageItem& raw = pipeline.buffer(QV_BUFFER_RAW);
    ASSERT_EQ(stream.QVGetNextImageOrRegisters(&raw, 500), kQVStepImage);
    EXPECT_EQ(raw.frameNumber, 1u);
    EXPECT_TRUE(io.frameAuthentication().IsFrameAuthenticated(1));
    EXPECT_EQ(host.sets, 1);
    // A finger inside a white border: white corners, a touched centre, and
    // every central pixel counted once.
    EXPECT_EQ(raw.pixels[0], 255);
    EXPECT_LT(raw.pixels[48 * 96 + 48] + raw.pixels[48 * 96 + 50] + raw.pixels[50 * 96 + 48], 3 * 255);
    uint32_t counted = 0;
    for (uint16_t bin : raw.histogram) counted += bin;
    EXPECT_EQ(counted, 64u * 64u);
    // The output is the frame conditioned and turned by the sensor's 180
    // degrees; the first frame of a stream is not averaged.
    auto conditioned = std::make_unique<QVImageItem>(raw);
    CQVImagePipeline::Equalise(*conditioned);
    if (record.pipelineNormalise) CQVImagePipeline::Normalise(*conditioned);
    const QVImageItem& out = pipeline.buffer(QV_BUFFER_OUTPUT);
    EXPECT_EQ(out.pixels[0], conditioned->pixels[96 * 96 - 1]);
    EXPECT_EQ(out.pixels[96 * 40 + 7], conditioned->pixels[96 * 96 - 1 - (96 * 40 + 7)]);

    ASSERT_EQ(stream.QVPostImage(pipeline.buffer(QV_BUFFER_OUTPUT)), QV_OK);
    QVThreadMsg* msg = services.QVGetMsg();
    ASSERT_NE(msg, nullptr);
    // The output buffer is a copy of an authenticated frame: its code stays.
    EXPECT_EQ(static_cast<const QVImageItem*>(msg->data)->stabilityCode, 0);
    std::free(msg->data);
    CQVMsgQueue::QVFreeMsg(msg);
    io.QVCloseCommIO(false);
}

}  // namespace
