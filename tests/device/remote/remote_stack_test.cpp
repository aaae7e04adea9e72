// "RemoteSensor" set: the stack's sensor context opens the next unnamed
// sensor through the remote server, and the emulated board behind its
// remote client is set up and streams.
#include <gtest/gtest.h>

#include <memory>

#include "core/registry/registry_key.h"
#include "device/chips/plessor_chip.h"
#include "device/link/frame_unpack.h"
#include "emu/board_family.h"
#include "emu/image_source.h"
#include "emu/remote_client.h"
#include "plat/clock.h"
#include "plat/text.h"
#include "remote_fixture.h"
#include "stack/sensor_devices.h"

namespace {

constexpr const char16_t* kSensorsKey = u"Software\\Quorvanel\\Norvik\\Sensors";
constexpr uint32_t kStepAllowanceMs = 5000;

class RemoteStackTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A port free now; the context's server listens on it.
        port = plat::TcpListener::Listen(plat::kLoopbackAddress, 0, nullptr)->port();
        const char16_t* none = nullptr;
        ASSERT_EQ(sensors.QVSetDWORD(none, u"RemoteSensor", 1), QV_OK);
        ASSERT_EQ(sensors.QVSetDWORD(none, u"RemoteSensor Port", port), QV_OK);
    }
    void TearDown() override {
        for (const char16_t* name : {u"RemoteSensor", u"RemoteSensor Port"}) sensors.QVDeleteValue(name);
    }

    CQVRegistryKey sensors{kSensorsKey, HKEY_LOCAL_MACHINE};
    uint16_t port = 0;
};

TEST_F(RemoteStackTest, TheNextUnnamedSensorOpensThroughTheServerAndStreams) {
    auto board = std::make_shared<emu::Board>(emu::PlessorFamily());
    emu::RemoteClient client(board, plat::kLoopbackAddress, port);

    auto context = QVCreateStackSensorContext();
    QVOpenSensorRequest request{QV_COMM_USB_DRIVER, 0, QV_ACCESS_SHARED, {}};
    ASSERT_EQ(context->QVOpenNextSensor(&request), QV_OK);
    EXPECT_EQ(std::u16string(request.deviceName, plat::wideLength(request.deviceName, kQVDeviceNameChars)),
              u"\\\\.\\Remote");
    auto* server = dynamic_cast<CQVRemoteCommIOServer*>(context->QVGetCommIO());
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->listeningAddress(), "127.0.0.1");
    EXPECT_EQ(server->commState(), QV_COMM_RUNNING);
    auto* chip = dynamic_cast<CQVFingerprintChipPlessorA0*>(context->QVGetChip());
    ASSERT_NE(chip, nullptr);
    EXPECT_GT(board->stats().pairsWritten, 0u);  // the chip was set up on the client's board

    board->SetImageSource(emu::MakeRidgePatternSource(11));
    board->PlaceFinger();
    ASSERT_EQ(chip->SetupContactAreaMode(), QV_OK);
    ASSERT_EQ(chip->QVEnableImage(), QV_OK);
    ASSERT_EQ(server->StartFrameAuthentication(*chip), QV_OK);
    ASSERT_EQ(chip->TriggerOneShot(), QV_OK);
    std::vector<uint8_t> block(chip->GetImageBlockSize());
    QVReadRequest read{uint16_t(block.size()), 0, uint16_t(block.size()), 500, 0, 0, block.data()};
    ASSERT_EQ(server->QVReadInputData(read), QV_OK);
    ASSERT_EQ(read.received, block.size());
    std::vector<uint8_t> pixels(96 * 96);
    const qvlink::QVFrameLayout layout{96, 96, chip->GetPacketRows(), chip->GetPixelBits(), false};
    EXPECT_EQ(qvlink::QVUnpackImageRows(block, layout, pixels, server->frameAuthentication(), 1, false),
              qvlink::QVUnpackResult::Authenticated);

    context.reset();
    EXPECT_EQ(client.requests().back(), uint32_t(QV_REMOTE_CLOSE));
}

// The client's open hears of it within its own wait for the answer, and no
// sensor is opened behind its back.
TEST_F(RemoteStackTest, WithoutAClientTheOpenFailsInTimeAndNothingStaysOpen) {
    plat::ManualClock clock;
    plat::ScopedClock useClock(clock);
    auto context = QVCreateStackSensorContext();
    QVOpenSensorRequest request{QV_COMM_USB_DRIVER, 0, QV_ACCESS_SHARED, {}};
    EXPECT_NE(context->QVOpenNextSensor(&request), QV_OK);
    EXPECT_GE(clock.elapsedMs(), CQVRemoteCommIOServer::kFirstClientWaitMs);
    EXPECT_LT(clock.elapsedMs(), 1500u);
    EXPECT_EQ(context->QVGetCommIO(), nullptr);
    EXPECT_EQ(context->QVGetBlock(), nullptr);
    // The remote switch leaves opening by name to the local transports.
    EXPECT_EQ(context->QVOpenSensorByFriendlyName(u"Left", QV_COMM_USB_DRIVER, QV_ACCESS_SHARED),
              QV_FUNCTION_FAILED);
}

}  // namespace
