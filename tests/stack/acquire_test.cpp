// One acquisition through the assembled stack: a services manager made by
// this stack's factory, the emulated Plessor board and its scripted finger.
// The sensor thread and the board's transport run on the real clock; every
// wait ends at the event it waits for.
#include <gtest/gtest.h>

#include <chrono>

#include <thread>

#include <memory>
#include <string>
#include <vector>

#include "acquire_session.h"
#include "core/registry/registry_key.h"
#include "core/servicesmgr.h"
#include "device/transport/usb_commio.h"
#include "emu/board_family.h"
#include "emu/board_host.h"
#include "emu/fingergen.h"
#include "emu/remote_client.h"
#include "plat/clock.h"
#include "plat/tcp.h"
#include "stack/manager_factory.h"
#include "stack_fixture.h"
#include "testsupport/sandbox.h"

using namespace acquiresession;

namespace {

constexpr uint32_t kAcquireAllowanceMs = 10000;

// Names a board's sensor in the registry, as the set-up program does.
void NameSensor(const std::u16string& device, const std::u16string& name) {
    CQVQuorvanelDriverCommIO io;
    QVOpenSensorRequest request{};
    std::copy(device.begin(), device.end(), request.deviceName);
    ASSERT_EQ(io.QVOpenCommIOByDriverName(request, false, nullptr), QV_OK);
    QVSensorParams params{};
    CQVSensorContext::QVSetDefaultSensorParams(params);
    stacktest::SetName(params.friendlyName, name);
    ASSERT_EQ(io.QVStoreSensorParams(&params), QV_OK);
    io.QVCloseCommIO(false);
}

class StackAcquireTest : public ::testing::Test {
protected:
    void TearDown() override { stacktest::DeleteSensorRecords(); }

    std::shared_ptr<RecordingSource> Publish(const std::string& setup) {
        std::string why;
        EXPECT_TRUE(emulator.AddBoard(setup, &why)) << why;
        emu::Board& board = emulator.board(emulator.boardCount() - 1).board();
        auto source = std::make_shared<RecordingSource>(board.imageSource());
        board.SetImageSource(source);
        return source;
    }

    emu::Emulator emulator{emu::Publishing::InProcess};
    CQVStackManagerFactory factory;
};

TEST_F(StackAcquireTest, APlacedFingerComesBackAsTheAcquiredImageOfTheSensorOpenedByName) {
    const std::shared_ptr<RecordingSource> source = Publish("usb:QLUSB-0:plessor");
    emu::Board& board = emulator.board(0).board();
    NameSensor(emulator.board(0).deviceName(), u"Left");
    CQVServicesMgr manager(&factory);
    ASSERT_EQ(manager.QVCreate(), QV_OK);
    ASSERT_EQ(manager.QVOpenSensor("Left", QV_ACCESS_SHARED), QV_OK);
    Events events(manager);
    const Acquired image = AcquireOne(manager, events, [&] { board.PlaceFinger(); }, kAcquireAllowanceMs);
    ASSERT_EQ(image.begin, QV_OK);
    EXPECT_TRUE(image.prompted);
    ASSERT_TRUE(image.done);
    ASSERT_EQ(image.status, QV_OK);
    uint16_t rows = 0, columns = 0;
    const std::vector<uint8_t> grey = source->grey(rows, columns);
    EXPECT_EQ(image.height, 96);
    EXPECT_EQ(image.width, 96);
    EXPECT_GE(SourceCorrelation(image, grey, rows, columns), 0.8);
    EXPECT_EQ(manager.QVClose(), QV_OK);
}

// Over the serial transport: the emulator's board on a pseudo-terminal,
// recorded as COM3 and named as the set-up program names it.
TEST_F(StackAcquireTest, AFingerOnASerialBoardComesBackAsTheAcquiredImage) {
    const std::shared_ptr<RecordingSource> source = Publish("serial:COM3:plessor");
    emu::Board& board = emulator.board(0).board();
    CQVRegistryKey sensors(stacktest::kSensorsKey, HKEY_LOCAL_MACHINE);
    ASSERT_EQ(sensors.QVSetString(u"COM3", u"Friendly Name", u"Bench"), QV_OK);
    CQVServicesMgr manager(&factory);
    ASSERT_EQ(manager.QVCreate(), QV_OK);
    ASSERT_EQ(manager.QVOpenSensor("Bench", QV_ACCESS_SHARED), QV_OK);
    Events events(manager);
    const Acquired image = AcquireOne(manager, events, [&] { board.PlaceFinger(); }, kAcquireAllowanceMs);
    ASSERT_TRUE(image.done);
    ASSERT_EQ(image.status, QV_OK);
    uint16_t rows = 0, columns = 0;
    const std::vector<uint8_t> grey = source->grey(rows, columns);
    EXPECT_GE(SourceCorrelation(image, grey, rows, columns), 0.8);
    EXPECT_EQ(manager.QVClose(), QV_OK);
}

// Through the remote sensor server: with "RemoteSensor" set the next unnamed
// sensor is the board behind the emulator's remote client, over loopback.
TEST_F(StackAcquireTest, AFingerOnARemoteClientsBoardComesBackAsTheAcquiredImage) {
    const uint16_t port = plat::TcpListener::Listen(plat::kLoopbackAddress, 0, nullptr)->port();
    CQVRegistryKey sensors(stacktest::kSensorsKey, HKEY_LOCAL_MACHINE);
    const char16_t* none = nullptr;
    ASSERT_EQ(sensors.QVSetDWORD(none, u"RemoteSensor", 1), QV_OK);
    ASSERT_EQ(sensors.QVSetDWORD(none, u"RemoteSensor Port", port), QV_OK);
    auto board = std::make_shared<emu::Board>(emu::PlessorFamily());
    auto source = std::make_shared<RecordingSource>(board->imageSource());
    board->SetImageSource(source);
    emu::RemoteClient client(board, plat::kLoopbackAddress, port);

    CQVServicesMgr manager(&factory);
    ASSERT_EQ(manager.QVCreate(), QV_OK);
    ASSERT_EQ(manager.QVOpenSensor(nullptr, QV_ACCESS_SHARED), QV_OK);
    Events events(manager);
    const Acquired image = AcquireOne(manager, events, [&] { board->PlaceFinger(); }, kAcquireAllowanceMs);
    ASSERT_TRUE(image.done);
    ASSERT_EQ(image.status, QV_OK);
    uint16_t rows = 0, columns = 0;
    const std::vector<uint8_t> grey = source->grey(rows, columns);
    EXPECT_GE(SourceCorrelation(image, grey, rows, columns), 0.8);
    EXPECT_EQ(client.connections(), 1u);  // one link for the whole session
    EXPECT_EQ(manager.QVClose(), QV_OK);
}

// Without a remote client the open is answered in time with the reason it
// failed, not with the client's own give-up, and no sensor opens behind the
// client's back: a client that connects later is not taken.
TEST_F(StackAcquireTest, WithoutARemoteClientTheOpenFailsInTimeAndOpensNothingLater) {
    const uint16_t port = plat::TcpListener::Listen(plat::kLoopbackAddress, 0, nullptr)->port();
    CQVRegistryKey sensors(stacktest::kSensorsKey, HKEY_LOCAL_MACHINE);
    const char16_t* none = nullptr;
    ASSERT_EQ(sensors.QVSetDWORD(none, u"RemoteSensor", 1), QV_OK);
    ASSERT_EQ(sensors.QVSetDWORD(none, u"RemoteSensor Port", port), QV_OK);
    CQVServicesMgr manager(&factory);
    ASSERT_EQ(manager.QVCreate(), QV_OK);
    const QVStatus opened = manager.QVOpenSensor(nullptr, QV_ACCESS_SHARED);
    EXPECT_NE(opened, QV_OK);
    EXPECT_NE(opened, QV_FUNCTION_FAILED) << "the client's open gave up waiting for the answer";
    auto board = std::make_shared<emu::Board>(emu::PlessorFamily());
    emu::RemoteClient client(board, plat::kLoopbackAddress, port);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(client.connections(), 0u);
    EXPECT_NE(manager.QVBeginAcquireImage(nullptr, nullptr, 0, nullptr), QV_OK) << "no sensor is open";
    EXPECT_EQ(manager.QVClose(), QV_OK);
    sensors.QVDeleteValue(u"RemoteSensor");
    sensors.QVDeleteValue(u"RemoteSensor Port");
}

// A user's own image: the board shows a PGM file, and the acquired image is
// that file as it lies, after the real gain control has worked on
// it (a file that reached gain control too dark came back with its mid-greys
// black, ridges thickened).
TEST_F(StackAcquireTest, AnImageFileShownByTheBoardComesBackAsTheAcquiredImage) {
    constexpr uint16_t kSide = 96;
    std::vector<uint8_t> file(std::size_t(kSide) * kSide);
    emu::MakeRidgePatternSource(7)->Render(1, kSide, kSide, file);
    const std::string path = testsupport::sandboxDir() + "/own print.pgm";
    ASSERT_TRUE(WritePgm(path, file, kSide, kSide));
    Publish("usb:QLUSB-0:plessor");
    std::string reply;
    ASSERT_TRUE(emulator.ShowFiles(0, {path}, false, &reply)) << reply;
    emu::Board& board = emulator.board(0).board();
    CQVServicesMgr manager(&factory);
    ASSERT_EQ(manager.QVCreate(), QV_OK);
    ASSERT_EQ(manager.QVOpenSensor(nullptr, QV_ACCESS_SHARED), QV_OK);
    Events events(manager);
    const Acquired image = AcquireOne(manager, events, [&] { board.PlaceFinger(); }, kAcquireAllowanceMs);
    ASSERT_TRUE(image.done);
    ASSERT_EQ(image.status, QV_OK);
    EXPECT_EQ(emulator.Execute("manifest"), "QLUSB-0: touch 1 " + path + "\n");
    EXPECT_GE(SourceCorrelation(image, file, kSide, kSide), 0.9);
    EXPECT_EQ(manager.QVClose(), QV_OK);
}

// The README's recipe: prints from the fingerprint generator, written as
// files as norvik-fingergen writes them and served by the board one a touch,
// each acquired through the whole stack, none stalling. Each touch waits
// until the stack is back in its duty cycle, as after a user's lift.
struct ServedPrints {
    const char* family;
    uint16_t side, dpi;
    std::size_t leastAcquired;  // of 12
    bool noBadImage;            // no touch may end with a bad image
};

void PrintTo(const ServedPrints& c, std::ostream* os) { *os << c.family; }

class StackAcquireFiles : public StackAcquireTest, public ::testing::WithParamInterface<ServedPrints> {};

TEST_P(StackAcquireFiles, GeneratedPrintsServedAsFilesAreAcquiredTouchAfterTouch) {
    const ServedPrints& c = GetParam();
    constexpr uint32_t kFingers = 4, kImpressions = 3;
    std::vector<std::string> files;
    for (uint32_t f = 0; f < kFingers; ++f)
        for (uint32_t k = 0; k < kImpressions; ++k) {
            const emu::Impression imp = emu::FingerGenerator::makeImpression(
                1, emu::FingerGenerator::makeMaster(1, f), k, {c.side, c.side, c.dpi}, emu::Placement::Aimed);
            files.push_back(testsupport::sandboxDir() + "/finger" + std::to_string(f) + "_" + std::to_string(k) + ".pgm");
            ASSERT_TRUE(WritePgm(files.back(), imp.pixels, c.side, c.side));
        }
    Publish(std::string("usb:QLUSB-0:") + c.family);
    std::string reply;
    ASSERT_TRUE(emulator.ShowFiles(0, files, true, &reply)) << reply;
    emu::Board& board = emulator.board(0).board();
    CQVServicesMgr manager(&factory);
    ASSERT_EQ(manager.QVCreate(), QV_OK);
    ASSERT_EQ(manager.QVOpenSensor(nullptr, QV_ACCESS_SHARED), QV_OK);
    Events events(manager);
    std::size_t acquired = 0, bad = 0;
    for (std::size_t touch = 0; touch < files.size(); ++touch) {
        const Acquired image = AcquireOne(manager, events, [&] { board.PlaceFinger(); }, kAcquireAllowanceMs);
        ASSERT_TRUE(image.done) << "touch " << touch + 1 << " stalled";
        std::printf("[ files ] touch %zu (%s): status %d\n", touch + 1, files[touch].c_str(), int{image.status});
        acquired += image.status == QV_OK;
        bad += image.status == QV_BAD_IMAGE;
        const uint64_t empty = board.stats().triggersWithoutFinger;
        board.LiftFinger();
        for (int i = 0; i < 2000 && !(board.stats().triggersWithoutFinger > empty && !board.powered()); ++i)
            plat::sleepMs(5);
    }
    EXPECT_GE(acquired, c.leastAcquired) << acquired << " of " << files.size();
    if (c.noBadImage) {
        EXPECT_EQ(bad, 0u) << "blank frames after a gain step";
    }
    EXPECT_EQ(manager.QVClose(), QV_OK);
}

// Plessor: 10 or 11 of the 12 give an image, 8 in the sanitizer build
// (whose slower frames the gain control meets elsewhere); the others end
// with no core. When the gain control's first offset step went to the
// most-nulling entry, the frames after it came out blank and ended as bad
// images: none may. Halvex: 11 or 12; calibrated where its histogram
// controller starts, the files reached the chip as four greys of noise and
// 5 of 12 came back.
INSTANTIATE_TEST_SUITE_P(Families, StackAcquireFiles,
                         ::testing::Values(ServedPrints{"plessor", 96, 250, 7, true},
                                           ServedPrints{"halvex", 128, 500, 9, false}),
                         [](const auto& info) { return std::string(info.param.family); });

}  // namespace
