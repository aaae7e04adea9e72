// Opening a board: the exact control-code sequence each kind of board sees,
// the pauses on the clock, and the final status.
#include <gtest/gtest.h>

#include "core/registry/registry_key.h"
#include "usb_fixture.h"

using namespace transporttest;
using namespace emu::usbcode;

namespace {

constexpr uint32_t kNoFault = 0;

struct OpenCase {
    const char* name;
    const char* setup;
    uint32_t failCode;  // a code the board fails with kGenFailure or `failError`
    uint32_t failError;
    bool alreadyOpen;
    std::vector<uint32_t> codes;
    QVStatus status;
    uint64_t elapsedMs;  // 50 after the open, then the power-up delay and 10, or 250 after a failure
    bool powered;
    uint32_t boardInfo;
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class UsbOpenTest : public UsbTransportTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(UsbOpenTest, SequenceStatusAndPauses) {
    const OpenCase& c = GetParam();
    auto& board = Publish(c.setup);
    if (c.failCode) board.usb().FailCode(c.failCode, c.failError ? c.failError : plat::deverr::kGenFailure);
    board.board().SetPower(false);
    const bool firmwareBoard = board.setup().identity.productId == 0xAFE3 &&
                               board.setup().identity.vendorId == emu::MakerVendorId();

    CQVQuorvanelDriverCommIO io;
    const uint64_t before = clock.elapsedMs();
    EXPECT_EQ(io.QVOpenCommIOByDriverName(RequestFor(board.deviceName()), c.alreadyOpen, nullptr), c.status);
    EXPECT_EQ(clock.elapsedMs() - before, c.elapsedMs);
    EXPECT_EQ(board.usb().callLog(), c.codes);
    EXPECT_EQ(io.commState(), c.status == QV_OK ? QV_COMM_RUNNING : QV_COMM_CLOSED);
    EXPECT_EQ(board.board().powered(), c.powered);
    if (firmwareBoard) {
        EXPECT_EQ(board.usb().firmwareLoaded(), c.status == QV_OK);
    }
    if (c.status == QV_OK) {
        EXPECT_EQ(io.GetBoardInfo(), c.boardInfo);
        EXPECT_EQ(io.deviceName(), board.deviceName());
    }
}

const uint32_t kPowerWrite = kWrite;

INSTANTIATE_TEST_SUITE_P(
    BoardKinds, UsbOpenTest,
    ::testing::Values(
        OpenCase{"maker_afe4", "usb:QLUSB-0:plessor:word=0x0A0B0C0D", kNoFault, 0, false,
                 {kGetBoardId, kGetBoardTiming, kPowerWrite}, QV_OK, 50 + 35 + 10, true, 0x0A0B0C0D},
        OpenCase{"maker_afe6", "usb:QLUSB-0:plessor:pid=0xafe6,delay=99", kNoFault, 0, false,
                 {kGetBoardId, kGetBoardTiming, kPowerWrite}, QV_OK, 50 + 2 + 10, true, 0},
        OpenCase{"maker_5500", "usb:QLUSB-0:plessor:pid=0x5500,delay=99", kNoFault, 0, false,
                 {kGetBoardId, kGetBoardTiming, kPowerWrite}, QV_OK, 50 + 8 + 10, true, 0},
        OpenCase{"maker_own_delay", "usb:QLUSB-0:plessor:pid=0xafe9,delay=17", kNoFault, 0, false,
                 {kGetBoardId, kGetBoardTiming, kPowerWrite}, QV_OK, 50 + 17 + 10, true, 0},
        OpenCase{"firmware_good_image", "usb:QLUSB-0:plessor:pid=0xafe3", kNoFault, 0, false,
                 {kGetBoardId, kGetBoardTiming, kDownloadFirmware}, QV_OK, 50 + 10, true, 0},
        OpenCase{"firmware_image_refused", "usb:QLUSB-0:plessor:pid=0xafe3", kDownloadFirmware,
                 plat::deverr::kCrc, false, {kGetBoardId, kGetBoardTiming, kDownloadFirmware, kAbortInit},
                 QV_COMM_ERROR, 50 + 250, false, 0},
        OpenCase{"foreign_init_ok", "usb:QLUSB-0:plessor:vid=0x0BDA,pid=0xafe3,delay=21", kNoFault, 0, false,
                 {kGetBoardId, kGetBoardTiming, kInitOtherBoard, kPowerWrite}, QV_OK, 50 + 21 + 10, true, 0},
        OpenCase{"foreign_init_fails", "usb:QLUSB-0:plessor:vid=0x0BDA", kInitOtherBoard, 0, false,
                 {kGetBoardId, kGetBoardTiming, kInitOtherBoard, kAbortInit}, QV_COMM_ERROR, 50 + 250, false, 0},
        OpenCase{"identity_fails", "usb:QLUSB-0:plessor", kGetBoardId, 0, false, {kGetBoardId}, QV_COMM_ERROR,
                 50 + 250, false, 0},
        OpenCase{"timing_fails", "usb:QLUSB-0:plessor:pid=0xafe9,delay=17,word=7", kGetBoardTiming, 0, false,
                 {kGetBoardId, kGetBoardTiming, kPowerWrite}, QV_OK, 50 + 35 + 10, true, 0},
        OpenCase{"power_fails", "usb:QLUSB-0:plessor", kWrite, 0, false,
                 {kGetBoardId, kGetBoardTiming, kPowerWrite, kAbortInit}, QV_COMM_ERROR, 50 + 250, false, 0},
        OpenCase{"already_open_elsewhere", "usb:QLUSB-0:plessor:word=5", kNoFault, 0, true,
                 {kGetBoardId, kGetBoardTiming}, QV_OK, 50, false, 5}),
    [](const ::testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

TEST_F(UsbTransportTest, OpenOfAnAbsentDeviceTouchesNothing) {
    CQVQuorvanelDriverCommIO io;
    const uint64_t before = clock.elapsedMs();
    EXPECT_EQ(io.QVOpenCommIOByDriverName(RequestFor(Device("QLUSB-4")), false, nullptr), QV_DEVICE_NOT_FOUND);
    EXPECT_EQ(clock.elapsedMs(), before);
    EXPECT_EQ(io.commState(), QV_COMM_CLOSED);
    EXPECT_EQ(io.ReopenCommIO(), QV_FUNCTION_FAILED);  // nothing remembered
}

TEST_F(UsbTransportTest, EmptyDeviceNameOpensTheFirstBoardAndReopenFindsItAgain) {
    auto& board = Publish("usb:QLUSB-0:plessor");
    CQVQuorvanelDriverCommIO io;
    ASSERT_EQ(io.QVOpenCommIOByDriverName(QVOpenSensorRequest{}, false, nullptr), QV_OK);
    EXPECT_EQ(io.deviceName(), board.deviceName());
    EXPECT_EQ(io.QVOpenCommIOByDriverName(QVOpenSensorRequest{}, false, nullptr), QV_COMM_ERROR);
    io.MarkCommFailed();
    EXPECT_FALSE(board.board().powered());
    EXPECT_EQ(io.ReopenCommIO(), QV_COMM_ERROR);
    io.QVResetCommState();
    EXPECT_EQ(io.ReopenCommIO(), QV_OK);
    EXPECT_TRUE(board.board().powered());
}

TEST_F(UsbTransportTest, AnotherMakerVendorIdIsOneSettingForBoardAndTransport) {
    // With the installation's own vendor id, a board reporting it is the
    // maker's (no other-vendor init), and one reporting the default is not.
    CQVRegistryKey sensors(u"Software\\Quorvanel\\Norvik\\Sensors", HKEY_LOCAL_MACHINE);
    ASSERT_EQ(sensors.QVSetDWORD(u"", u"USB Vendor ID", 0x0BDA), QV_OK);
    auto& own = Publish("usb:QLUSB-0:plessor");
    EXPECT_EQ(own.setup().identity.vendorId, 0x0BDA);
    auto& old = Publish("usb:QLUSB-1:plessor:vid=0x1f2a");
    own.board().SetPower(false);
    old.board().SetPower(false);

    CQVQuorvanelDriverCommIO a, b;
    EXPECT_EQ(a.QVOpenCommIOByDriverName(RequestFor(own.deviceName()), false, nullptr), QV_OK);
    EXPECT_EQ(own.usb().callLog(), (std::vector<uint32_t>{kGetBoardId, kGetBoardTiming, kPowerWrite}));
    EXPECT_EQ(b.QVOpenCommIOByDriverName(RequestFor(old.deviceName()), false, nullptr), QV_OK);
    EXPECT_EQ(old.usb().callLog(),
              (std::vector<uint32_t>{kGetBoardId, kGetBoardTiming, kInitOtherBoard, kPowerWrite}));
}

}  // namespace
