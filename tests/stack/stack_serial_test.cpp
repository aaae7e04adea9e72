// Serial sensors through the stack's sensor context: ports recorded in the
// registry, with emulated boards on pseudo-terminals behind them. Bytes
// cross a pseudo-terminal in real time, so these tests run on the system
// clock; their allowances are used up only by a failure.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "core/registry/registry_key.h"
#include "plat/registry.h"
#include "device/transport/serial_commio.h"
#include "emu/board_family.h"
#include "emu/board_host.h"
#include "emu/image_source.h"
#include "emu/serial_board.h"
#include "stack/sensor_devices.h"
#include "stack_fixture.h"

using namespace stacktest;

namespace {

constexpr uint16_t kAllowanceMs = 3000;

class StackSerialTest : public ::testing::Test {
protected:
    void TearDown() override {
        boards.clear();
        DeleteSensorRecords();
    }

    // A board on `port` showing the ridge pattern of `finger`, touched.
    emu::SerialBoard& Plug(const char16_t* port, uint32_t finger = 4) {
        boards.push_back(std::make_unique<emu::SerialBoard>(std::make_shared<emu::Board>(emu::PlessorFamily()), port));
        EXPECT_TRUE(boards.back()->plugged());
        boards.back()->board().SetImageSource(emu::MakeRidgePatternSource(finger));
        boards.back()->board().PlaceFinger();
        return *boards.back();
    }

    // What the set-up program records for a serial sensor: its chip.
    static void Record(const std::u16string& port, uint32_t chipRev) {
        CQVRegistryKey sensors(kSensorsKey, HKEY_LOCAL_MACHINE);
        ASSERT_EQ(sensors.QVSetDWORD(port.c_str(), u"Chip Rev", chipRev), QV_OK);
    }

    static bool WaitForDtr(emu::SerialBoard& board, bool on) {
        for (int i = 0; i < 500 && board.dtr() != on; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return board.dtr() == on;
    }

    // Three frames of the same touch read over USB from a board without
    // noise: what the serial line must deliver.
    std::vector<Impression> ReferenceFrames(uint32_t finger) {
        std::string why;
        EXPECT_TRUE(emulator.AddBoard("usb:QLUSB-0:plessor:noise=0", &why)) << why;
        emu::Board& board = emulator.board(0).board();
        board.SetImageSource(emu::MakeRidgePatternSource(finger));
        board.PlaceFinger();
        auto context = QVCreateStackSensorContext();
        QVOpenSensorRequest request{QV_COMM_USB_DRIVER, 0, QV_ACCESS_SHARED, {}};
        EXPECT_EQ(context->QVOpenNextSensor(&request), QV_OK);
        std::vector<Impression> touches;
        for (int frame = 0; frame < 3; ++frame) touches.push_back(ReadImpression(*context, kAllowanceMs));
        return touches;
    }

    std::vector<std::unique_ptr<emu::SerialBoard>> boards;
    emu::Emulator emulator{emu::Publishing::InProcess};
};

TEST_F(StackSerialTest, ARecordedPortOpensAsTheNextSensorStreamsFramesAndKeepsWhatItStored) {
    const std::vector<Impression> expected = ReferenceFrames(4);
    ASSERT_EQ(expected[0].check, qvlink::QVUnpackResult::Authenticated);

    emu::SerialBoard& board = Plug(u"COM3", 4);
    Record(u"COM3", board.board().chipRev());
    auto context = QVCreateStackSensorContext();
    QVOpenSensorRequest request{QV_COMM_SERIAL, 0, QV_ACCESS_SHARED, {}};
    ASSERT_EQ(context->QVOpenNextSensor(&request), QV_OK);
    EXPECT_EQ(NameOf(request.deviceName), u"COM3");
    ASSERT_NE(dynamic_cast<CQVOSDriverCommIO*>(context->QVGetCommIO()), nullptr);
    EXPECT_EQ(TransportOf(*context).deviceName(), u"COM3");
    EXPECT_EQ(board.lineSettings().baudRate, 115200u);
    EXPECT_TRUE(WaitForDtr(board, true));

    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        const Impression touch = ReadImpression(*context, kAllowanceMs);
        EXPECT_EQ(touch.check, qvlink::QVUnpackResult::Authenticated);
        EXPECT_EQ(touch.bins, expected[frame].bins);
        EXPECT_EQ(touch.pixels, expected[frame].pixels);
    }

    // Named now; the last release stores the name with the control record
    // and the port's rate, and takes the supply away.
    QVSensorParams params{};
    params.rotation = 90;
    SetName(params.friendlyName, u"Bench");
    ASSERT_EQ(context->QVStoreSensorParams(&params), QV_OK);
    const QVControlRecord record = context->QVGetBlock()->params.controlRecord;
    ASSERT_TRUE(QVIsControlRecordUsable(record));
    context.reset();
    EXPECT_TRUE(WaitForDtr(board, false));
    EXPECT_FALSE(board.board().powered());
    const std::vector<uint8_t> stored = StoredValue(u"COM3", u"Control Record");
    ASSERT_EQ(stored.size(), sizeof record.bytes);
    EXPECT_EQ(std::memcmp(stored.data(), record.bytes, sizeof record.bytes), 0);
    EXPECT_EQ(StoredValue(u"COM3", u"Baud Rate"), (std::vector<uint8_t>{0x00, 0xC2, 0x01, 0x00}));

    context = QVCreateStackSensorContext();
    ASSERT_EQ(context->QVOpenSensorByFriendlyName(u"Bench", QV_COMM_SERIAL, QV_ACCESS_EXCLUSIVE), QV_OK);
    EXPECT_TRUE(WaitForDtr(board, true));
    EXPECT_EQ(context->QVGetBlock()->params.rotation, 90);
    EXPECT_EQ(std::memcmp(&context->QVGetBlock()->params.controlRecord, &record, sizeof record), 0);
    const Impression touch = ReadImpression(*context, kAllowanceMs);
    EXPECT_EQ(touch.check, qvlink::QVUnpackResult::Authenticated);
    EXPECT_EQ(touch.pixels, expected[0].pixels);
}

// A port has one user at a time: a second client of the sensor, even in
// shared mode, is refused by the port and leaves the first one working.
TEST_F(StackSerialTest, ACallerNamedPortIsOpenedAsAskedAndHasOneClientAtATime) {
    emu::SerialBoard& board = Plug(u"COM5");
    auto first = QVCreateStackSensorContext();
    QVOpenSensorRequest request{QV_COMM_SERIAL, 460800, QV_ACCESS_SHARED, {u'C', u'O', u'M', u'5'}};
    ASSERT_EQ(first->QVOpenNextSensor(&request), QV_OK);
    EXPECT_EQ(board.lineSettings().baudRate, 460800u);
    EXPECT_EQ(NameOf(first->QVGetBlock()->params.friendlyName), u"COM5");
    EXPECT_EQ(first->QVGetBlock()->params.chipType, 0xAC010A01u);  // no record: the default chip

    auto second = QVCreateStackSensorContext();
    EXPECT_EQ(second->QVOpenNextSensor(&request), QV_COMM_ERROR);
    EXPECT_EQ(second->QVGetBlock(), nullptr);
    EXPECT_EQ(first->QVGetBlock()->openCount, 1);
    EXPECT_TRUE(WaitForDtr(board, true));
    second.reset();
    EXPECT_EQ(board.lineLog(), (std::vector<std::string>{"DTR=1"}));
    EXPECT_EQ(ReadImpression(*first, kAllowanceMs).check, qvlink::QVUnpackResult::Authenticated);
}

// The emulator's serial boards as the stack meets them: the port's record
// written by the emulator when there is none, and kept with what the stack
// stored in it when the board goes and comes back.
TEST_F(StackSerialTest, AnEmulatedSerialBoardKeepsTheRecordTheStackStored) {
    std::string why;
    ASSERT_TRUE(emulator.AddBoard("serial:COM4:plessor", &why)) << why;
    const uint32_t chipRev = emulator.board(0).board().chipRev();
    EXPECT_EQ(StoredValue(u"COM4", u"Chip Rev"),
              (std::vector<uint8_t>{uint8_t(chipRev), uint8_t(chipRev >> 8), uint8_t(chipRev >> 16),
                                    uint8_t(chipRev >> 24)}));
    EXPECT_EQ(emulator.Execute("fault status on @COM4"), "COM4: a serial board has no control codes and no status byte\n");

    auto context = QVCreateStackSensorContext();
    QVOpenSensorRequest request{QV_COMM_SERIAL, 0, QV_ACCESS_SHARED, {}};
    ASSERT_EQ(context->QVOpenNextSensor(&request), QV_OK);
    EXPECT_EQ(NameOf(request.deviceName), u"COM4");
    QVSensorParams params{};
    params.chipType = 0xAC010B01;  // as a chip change leaves it
    SetName(params.friendlyName, u"Bench");
    ASSERT_EQ(context->QVStoreSensorParams(&params), QV_OK);
    context.reset();

    EXPECT_EQ(emulator.Execute("unplug @COM4"), "COM4: unplugged\n");
    EXPECT_EQ(emulator.Execute("plug @COM4"), "COM4: plugged\n");
    EXPECT_EQ(StoredValue(u"COM4", u"Chip Rev"), (std::vector<uint8_t>{0x01, 0x0B, 0x01, 0xAC}));
    context = QVCreateStackSensorContext();
    EXPECT_EQ(context->QVOpenSensorByFriendlyName(u"Bench", QV_COMM_SERIAL, QV_ACCESS_SHARED), QV_OK);
}

// Where the machine hive refuses the record, the user's hive takes it, and
// the stack looks there too.
TEST_F(StackSerialTest, AnEmulatedSerialBoardIsRecordedInTheUsersHiveWhenTheMachinesRefuses) {
    plat::setHiveReadOnly(plat::Hive::LocalMachine, true);
    std::string why;
    const bool added = emulator.AddBoard("serial:COM6:plessor", &why);
    plat::setHiveReadOnly(plat::Hive::LocalMachine, false);
    ASSERT_TRUE(added) << why;
    EXPECT_TRUE(StoredValue(u"COM6", u"Chip Rev").empty());
    EXPECT_EQ(emulator.Execute("boards"), "0 COM6 plessor serial plugged recorded\n");
    auto context = QVCreateStackSensorContext();
    QVOpenSensorRequest request{QV_COMM_SERIAL, 0, QV_ACCESS_SHARED, {}};
    ASSERT_EQ(context->QVOpenNextSensor(&request), QV_OK);
    EXPECT_EQ(NameOf(request.deviceName), u"COM6");
}

}  // namespace
