// The capture-file simulator through the stack's sensor context: touches of
// an emulated board read live through the context are written as captures,
// and the context with its simulator selector set replays them. The
// simulator keeps the USB listing, so the board's driver entries name the
// sensor in both sessions. On the manual clock: the simulated finger comes
// on its timetable, not after a wait.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/files/osfile.h"
#include "core/registry/registry_key.h"
#include "device/transport/sim_commio.h"
#include "emu/board_family.h"
#include "emu/board_host.h"
#include "emu/capture_writer.h"
#include "emu/image_source.h"
#include "plat/clock.h"
#include "stack/sensor_devices.h"
#include "stack_fixture.h"
#include "testsupport/sandbox.h"

using namespace stacktest;

namespace {

constexpr uint16_t kReplayAllowanceMs = 500;

class StackSimulatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(emulator.AddBoard("usb:QLUSB-0:plessor", &why)) << why;
    }
    void TearDown() override { DeleteSensorRecords(); }

    // Mode 4: the next pair of captures after each transaction.
    void ConfigureReplay() {
        CQVRegistryKey sensors(kSensorsKey, HKEY_LOCAL_MACHINE);
        ASSERT_EQ(sensors.QVSetDWORD(static_cast<const char16_t*>(nullptr), u"Current Sim Mode", 4), QV_OK);
        ASSERT_EQ(sensors.QVUpdateString(static_cast<const char16_t*>(nullptr), u"Sim Data Store Path",
                                         directory.c_str()),
                  QV_OK);
        ASSERT_TRUE(CQVOSFile().QVCreateDirectoryPath((directory + u"\\").c_str()));
    }

    static std::unique_ptr<CQVSensorContext> OpenNext(uint32_t simulatorSelector) {
        auto context = QVCreateStackSensorContext();
        context->QVSetSimulatorSelector(simulatorSelector);
        QVOpenSensorRequest request{QV_COMM_USB_DRIVER, 0, QV_ACCESS_SHARED, {}};
        EXPECT_EQ(context->QVOpenNextSensor(&request), QV_OK);
        EXPECT_EQ(NameOf(request.deviceName), u"\\\\.\\QLUSB-0");
        return context;
    }

    plat::ManualClock clock;
    plat::ScopedClock useClock{clock};
    emu::Emulator emulator{emu::Publishing::InProcess};
    std::u16string directory = plat::toWide(testsupport::sandboxDir() + "/stack captures/" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
};

TEST_F(StackSimulatorTest, ReplayedCapturesGiveTheFramesOfTheLiveSession) {
    ConfigureReplay();
    const emu::CaptureWriter writer(emu::PlessorFamily(), directory);
    emu::Board& board = emulator.board(0).board();
    std::vector<Impression> live;
    {
        auto context = OpenNext(0);
        ASSERT_EQ(dynamic_cast<CQVSimulatorCommIO*>(context->QVGetCommIO()), nullptr);
        for (uint32_t n = 0; n < 2; ++n) {
            board.SetImageSource(emu::MakeRidgePatternSource(n + 1));
            board.PlaceFinger();
            live.push_back(ReadImpression(*context, kReplayAllowanceMs));
            board.LiftFinger();
            ASSERT_EQ(live[n].check, qvlink::QVUnpackResult::Authenticated);
            ASSERT_TRUE(writer.WriteHistogram(n, live[n].histogramBlock));
            ASSERT_TRUE(writer.WriteImage(n, live[n].imageBlock));
        }
    }
    ASSERT_NE(live[0].pixels, live[1].pixels);
    const uint64_t framesSent = board.stats().imageFrames;

    auto context = OpenNext(2);
    auto* simulator = dynamic_cast<CQVSimulatorCommIO*>(context->QVGetCommIO());
    ASSERT_NE(simulator, nullptr);
    ASSERT_NE(dynamic_cast<CQVFingerprintChipPlessorA0*>(context->QVGetChip()), nullptr);
    clock.advance(7000);  // the simulated finger is down from now on
    // The third transaction finds no third pair and starts again at the first.
    for (uint32_t transaction = 0; transaction < 3; ++transaction) {
        SCOPED_TRACE(transaction);
        if (transaction > 0) simulator->MarkTransactionEnd();
        const Impression& expected = live[transaction % 2];
        const Impression replayed = ReadImpression(*context, kReplayAllowanceMs, true);
        EXPECT_EQ(replayed.check, qvlink::QVUnpackResult::Authenticated);
        EXPECT_EQ(replayed.bins, expected.bins);
        EXPECT_EQ(replayed.pixels, expected.pixels);
    }
    EXPECT_EQ(board.stats().imageFrames, framesSent);  // the board itself was not asked
}

}  // namespace
