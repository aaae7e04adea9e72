// Boards that the norvik-sensor-emu program serves from another process: a
// serial board opened through the stack's sensor context (the program
// records the port, the context finds it, and the sensor is lost and found
// again with the program), a remote client's board, and a board that
// norvik-acquire takes an image from.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "acquire_session.h"
#include "core/registry/registry_key.h"
#include "core/servicesmgr.h"
#include "device/transport/serial_commio.h"
#include "emu/board_family.h"
#include "emu/board_host.h"
#include "emu/fingergen.h"
#include "plat/tcp.h"
#include "stack/manager_factory.h"
#include "stack/sensor_devices.h"
#include "stack_fixture.h"
#include "testsupport/child.h"
#include "testsupport/sandbox.h"

using namespace stacktest;

namespace {

constexpr char kControl[] = "serial-emu";
constexpr uint16_t kAllowanceMs = 3000;

testsupport::Child StartEmulator() {
    return testsupport::Child(NORVIK_SENSOR_EMU, {"--no-input", "--control", kControl, "--board", "serial:COM3:plessor"});
}

// Waits for the program's start-up (not a time-out under test) and touches
// its board.
void WaitForBoardAndTouch() {
    std::string boards, why;
    for (int i = 0; i < 500 && boards.find("COM3 plessor serial plugged recorded") == std::string::npos; ++i) {
        if (i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        boards = emu::SendControlCommand(kControl, "boards", &why).value_or(why);
    }
    EXPECT_EQ(boards, "0 COM3 plessor serial plugged recorded\n");
    EXPECT_EQ(emu::SendControlCommand(kControl, "finger on", &why), "COM3: finger placed\n") << why;
}

class StackSerialProcess : public ::testing::Test {
protected:
    void TearDown() override { DeleteSensorRecords(); }
};

TEST_F(StackSerialProcess, TheProgramsSerialBoardIsFoundLostAndFoundAgain) {
    testsupport::Child program = StartEmulator();
    WaitForBoardAndTouch();
    auto context = QVCreateStackSensorContext();
    QVOpenSensorRequest request{QV_COMM_SERIAL, 0, QV_ACCESS_SHARED, {}};
    ASSERT_EQ(context->QVOpenNextSensor(&request), QV_OK);
    EXPECT_EQ(NameOf(request.deviceName), u"COM3");
    EXPECT_EQ(context->QVGetBlock()->params.chipType, emu::Board(emu::PlessorFamily()).chipRev());
    EXPECT_EQ(ReadImpression(*context, kAllowanceMs).check, qvlink::QVUnpackResult::Authenticated);

    program.kill(SIGKILL);
    program.wait();
    CQVBaseCommIO& io = TransportOf(*context);
    std::vector<uint8_t> block(74);
    QVReadRequest read{74, 0, 74, kAllowanceMs, 0, 0, block.data()};
    EXPECT_EQ(io.QVReadInputData(read), QV_COMM_ERROR);
    EXPECT_EQ(io.commState(), QV_COMM_RUNNING);  // a serial port stays open after an error

    testsupport::Child again = StartEmulator();
    WaitForBoardAndTouch();
    io.QVCloseCommIO(false);
    ASSERT_EQ(io.ReopenCommIO(), QV_OK);
    EXPECT_EQ(ReadImpression(*context, kAllowanceMs).check, qvlink::QVUnpackResult::Authenticated);

    // What the last release stores outlives the program.
    context.reset();
    again.kill(SIGTERM);
    EXPECT_EQ(again.wait(), 128 + SIGTERM);
    EXPECT_EQ(StoredValue(u"COM3", u"Control Record").size(), QV_CONTROL_RECORD_BYTES);
    EXPECT_EQ(StoredValue(u"COM3", u"Chip Rev").size(), 4u);
}

// The program's board as the remote client of this process's remote sensor
// server: the stack acquires the finger the program's command places.
TEST_F(StackSerialProcess, TheProgramsRemoteClientBoardGivesAnAcquiredImage) {
    const uint16_t port = plat::TcpListener::Listen(plat::kLoopbackAddress, 0, nullptr)->port();
    CQVRegistryKey sensors(kSensorsKey, HKEY_LOCAL_MACHINE);
    const char16_t* none = nullptr;
    ASSERT_EQ(sensors.QVSetDWORD(none, u"RemoteSensor", 1), QV_OK);
    ASSERT_EQ(sensors.QVSetDWORD(none, u"RemoteSensor Port", port), QV_OK);
    testsupport::Child program(NORVIK_SENSOR_EMU, {"--no-input", "--control", "remote-emu", "--remote",
                                                   "127.0.0.1:" + std::to_string(port), "--board",
                                                   "usb:QLUSB-6:plessor"});
    CQVStackManagerFactory factory;
    CQVServicesMgr manager(&factory);
    ASSERT_EQ(manager.QVCreate(), QV_OK);
    // The open waits for the program's client to connect.
    ASSERT_EQ(manager.QVOpenSensor(nullptr, QV_ACCESS_SHARED), QV_OK);
    acquiresession::Events events(manager);
    std::string reply, why;
    const acquiresession::Acquired image = acquiresession::AcquireOne(
        manager, events, [&] { reply = emu::SendControlCommand("remote-emu", "finger on", &why).value_or(why); },
        10000);
    EXPECT_EQ(reply, "QLUSB-6: finger placed\n");
    ASSERT_TRUE(image.done);
    EXPECT_EQ(image.status, QV_OK);
    EXPECT_EQ(image.pixels.size(), 96u * 96u);
    EXPECT_EQ(manager.QVClose(), QV_OK);
    program.kill(SIGTERM);
    EXPECT_EQ(program.wait(), 128 + SIGTERM);
}

// norvik-acquire against the program's board showing a generated print:
// the bitmap it writes shows the print the way up the board was shown it
// (bitmap rows are stored bottom-up). A print whose touch ends without an
// image is passed over for the next.
TEST(StackAcquireTool, TheBitmapShowsThePrintTheWayUpItLies) {
    constexpr uint16_t kSide = 96;
    const std::string dir = testsupport::sandboxDir();
    std::vector<std::vector<uint8_t>> prints;
    std::vector<std::string> files;
    for (uint32_t f = 0; f < 3; ++f) {
        const emu::Impression imp = emu::FingerGenerator::makeImpression(
            1, emu::FingerGenerator::makeMaster(1, f), 0, {kSide, kSide, 250}, emu::Placement::Aimed);
        prints.push_back(imp.pixels);
        files.push_back(dir + "/print" + std::to_string(f) + ".pgm");
        ASSERT_TRUE(acquiresession::WritePgm(files.back(), imp.pixels, kSide, kSide));
    }
    std::vector<std::string> args{"--no-input", "--control", "acquire-emu", "--board", "usb:QLUSB-2:plessor",
                                  "--source-files"};
    args.insert(args.end(), files.begin(), files.end());
    testsupport::Child program(NORVIK_SENSOR_EMU, args);
    const std::string bitmap = dir + "/touch.bmp";
    std::string why;
    std::size_t shown = files.size();
    for (std::size_t touch = 0; touch < files.size() && shown == files.size(); ++touch) {
        testsupport::Child acquire(NORVIK_ACQUIRE, {"--out", bitmap, "--seconds", "10"});
        // The tool opens the sensor and calibrates it before it asks for the finger.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        ASSERT_TRUE(emu::SendControlCommand("acquire-emu", "finger on", &why)) << why;
        if (acquire.wait() == 0) shown = touch;
        ASSERT_TRUE(emu::SendControlCommand("acquire-emu", "finger off", &why)) << why;
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    }
    ASSERT_LT(shown, files.size()) << "no touch gave an image";
    std::ifstream in(bitmap, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 1078u + kSide * kSide);
    const uint32_t offset = bytes[10] | bytes[11] << 8 | bytes[12] << 16 | uint32_t(bytes[13]) << 24;
    ASSERT_EQ(bytes.size(), offset + std::size_t(kSide) * kSide);
    std::vector<double> asShown, upsideDown, print(prints[shown].begin(), prints[shown].end());
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            asShown.push_back(bytes[offset + std::size_t(kSide - 1 - y) * kSide + x]);  // bottom-up rows
            upsideDown.push_back(bytes[offset + std::size_t(y) * kSide + x]);
        }
    EXPECT_GE(acquiresession::Correlation(asShown, print), 0.7);
    EXPECT_LT(acquiresession::Correlation(upsideDown, print), 0.3);
    program.kill(SIGTERM);
    program.wait();
}

}  // namespace
