// The emulated board behind its remote client, connected to the server over
// loopback: a finger session streams through the server as authenticated
// frames, the client's drop sends the server back to listening, and the
// client's return is taken at the next reopen. On the real clock: the
// answers come from the client's thread.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/imageitem/image_item.h"
#include "core/heap/sharedheap.h"
#include "device/chips/plessor_chip.h"
#include "device/link/frame_unpack.h"
#include "emu/board_family.h"
#include "emu/image_source.h"
#include "emu/remote_client.h"
#include "remote_fixture.h"

namespace {

using namespace remotetest;

// Waits for another thread's step, never for a time-out.
constexpr uint32_t kStepAllowanceMs = 5000;

class RemoteSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(server.listeningPort(), 0);
        client = std::make_unique<emu::RemoteClient>(board, plat::kLoopbackAddress, server.listeningPort());
        ASSERT_TRUE(client->WaitConnections(1, kStepAllowanceMs));
        ASSERT_EQ(server.QVOpenCommIOByDriverName(RemoteRequest(), false, nullptr), QV_OK);
        ASSERT_EQ(server.commState(), QV_COMM_RUNNING);
        ASSERT_EQ(heap.QVCreateLocalSharedMemory(16384, sizeof(QVSharedListRoot), nullptr), QV_OK);
        chip = std::make_unique<CQVFingerprintChipPlessorA0>(
            QVChipBlockView{&hold, &registerBlockCount, &chipType, &record,
                            static_cast<QVSharedListRoot*>(heap.QVMemory())},
            &heap);
        ASSERT_EQ(chip->QVFingerprintChipCreate(&server), QV_OK);
    }

    std::vector<uint8_t> ReadBlock(uint32_t size) {
        std::vector<uint8_t> block(size);
        QVReadRequest request{uint16_t(size), 0, uint16_t(size), 500, 0, 0, block.data()};
        EXPECT_EQ(server.QVReadInputData(request), QV_OK);
        block.resize(request.received);
        return block;
    }

    // One image frame under a fresh seed, unpacked and authenticated.
    std::vector<uint8_t> ImageFrame() {
        EXPECT_EQ(chip->SetupContactAreaMode(), QV_OK);
        EXPECT_EQ(chip->QVEnableImage(), QV_OK);
        EXPECT_EQ(server.StartFrameAuthentication(*chip), QV_OK);
        EXPECT_EQ(chip->TriggerOneShot(), QV_OK);
        const std::vector<uint8_t> block = ReadBlock(chip->GetImageBlockSize());
        EXPECT_EQ(block.size(), chip->GetImageBlockSize());
        std::vector<uint8_t> pixels(96 * 96);
        const qvlink::QVFrameLayout layout{96, 96, chip->GetPacketRows(), chip->GetPixelBits(), false};
        EXPECT_EQ(qvlink::QVUnpackImageRows(block, layout, pixels, server.frameAuthentication(), 1, false),
                  qvlink::QVUnpackResult::Authenticated);
        return pixels;
    }

    std::shared_ptr<emu::Board> board = std::make_shared<emu::Board>(emu::PlessorFamily());
    CQVRemoteCommIOServer server{FreePort(), nullptr};
    std::unique_ptr<emu::RemoteClient> client;
    CQVSharedHeap heap;
    uint32_t hold = 0;
    uint32_t registerBlockCount = 0;
    uint32_t chipType = 0xAC010A01;
    QVControlRecord record{};
    std::unique_ptr<CQVFingerprintChipPlessorA0> chip;
};

TEST_F(RemoteSessionTest, AFingerSessionStreamsAuthenticatedFramesThroughTheServer) {
    EXPECT_TRUE(board->powered());
    board->SetImageSource(emu::MakeRidgePatternSource(7));
    board->PlaceFinger();
    ASSERT_EQ(chip->ResetSensor(), QV_OK);
    ASSERT_EQ(chip->SetupHistogramMode(), 1);
    ASSERT_EQ(chip->TriggerOneShot(), QV_OK);
    auto item = std::make_unique<QVImageItem>();
    EXPECT_EQ(chip->ParseHistogram(*item, ReadBlock(chip->GetHistogramBlockSize())), 17u);

    const std::vector<uint8_t> first = ImageFrame();
    for (int frame = 1; frame < 4; ++frame) EXPECT_EQ(ImageFrame(), first) << "frame " << frame;
    board->LiftFinger();
    ASSERT_EQ(chip->TriggerOneShot(), QV_OK);
    const emu::BoardStats stats = board->stats();
    EXPECT_EQ(stats.histogramFrames, 1u);
    EXPECT_EQ(stats.imageFrames, 4u);
    EXPECT_EQ(stats.triggersWithoutFinger, 1u);
    EXPECT_EQ(stats.protocolErrors, 0u);

    // The window's counts are the server's running totals.
    const QVRemoteSensorTexts texts = server.window().texts();
    EXPECT_EQ(texts.sent, std::to_string(server.bytesSent()));
    EXPECT_EQ(texts.received, std::to_string(server.bytesReceived()));
    EXPECT_GT(server.bytesReceived(), 4u * chip->GetImageBlockSize());

    ASSERT_EQ(server.QVEnableBoardPower(false), QV_OK);
    ASSERT_EQ(server.QVCloseCommIO(false), QV_OK);
    const std::vector<uint32_t> requests = client->requests();
    ASSERT_GE(requests.size(), 3u);
    EXPECT_EQ(requests.front(), uint32_t(QV_REMOTE_OPEN));
    EXPECT_EQ(requests[requests.size() - 2], uint32_t(QV_REMOTE_POWER_OFF));
    EXPECT_EQ(requests.back(), uint32_t(QV_REMOTE_CLOSE));
    EXPECT_FALSE(board->powered());
}

TEST_F(RemoteSessionTest, ClientDropListensAndTheReturningClientStreamsAgain) {
    client->Drop();
    ASSERT_EQ(chip->TriggerOneShot(), QV_COMM_ERROR);
    EXPECT_EQ(server.connectionState(), QV_REMOTE_LISTENING);
    EXPECT_EQ(server.commState(), QV_COMM_CLOSED);
    EXPECT_EQ(server.window().texts().status, "Waiting for client connect...");

    ASSERT_TRUE(client->WaitConnections(2, kStepAllowanceMs));
    ASSERT_EQ(server.ReopenCommIO(), QV_OK);
    EXPECT_EQ(server.connectionState(), QV_REMOTE_CLIENT_CONNECTED);
    EXPECT_EQ(server.window().texts().status, "Connected to client.");
    board->SetImageSource(emu::MakeRidgePatternSource(3));
    board->PlaceFinger();
    ASSERT_EQ(chip->ResetSensor(), QV_OK);
    ImageFrame();
    EXPECT_EQ(board->stats().imageFrames, 1u);
}

}  // namespace
