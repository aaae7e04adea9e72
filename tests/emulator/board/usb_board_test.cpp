// The USB front-end through the real device-I/O transport, in process.
#include <gtest/gtest.h>

#include "device/link/firmware_image.h"
#include "emu/board_host.h"
#include "plat/registry.h"
#include "plat/text.h"
#include "usb_link.h"

using namespace emu;
using namespace boardtest;
using plat::DeviceHandle;
namespace err = plat::deverr;

namespace {

class UsbBoardTest : public ::testing::Test {
protected:
    PublishedBoard& Publish(const char* setup) {
        std::string why;
        EXPECT_TRUE(emulator.AddBoard(setup, &why)) << why;
        return emulator.board(emulator.boardCount() - 1);
    }
    UsbLink Open(PublishedBoard& b) {
        uint32_t e = 0;
        UsbLink link{DeviceHandle::Open(b.deviceName(), &e)};
        EXPECT_TRUE(link.h) << e;
        return link;
    }
    Emulator emulator{Publishing::InProcess};
};

TEST_F(UsbBoardTest, EveryControlCodeRoundTrips) {
    auto& b = Publish("usb:QLUSB-0:plessor:pid=0xafe6,delay=2,word=0x01020304");
    auto link = Open(b);
    ASSERT_TRUE(link.h);
    ExpectEveryControlCodeRoundTrips(link, b.setup().identity);
}

TEST_F(UsbBoardTest, FaultsOnDemand) {
    auto& b = Publish("usb:QLUSB-0:plessor");
    auto link = Open(b);
    std::vector<uint8_t> out;
    EXPECT_EQ(emulator.Execute("fault 0x222098 31"), "QLUSB-0: control code 0x222098 fails with error 31\n");
    EXPECT_EQ(link.Call(usbcode::kGetBoardId, {}, out, 4), err::kGenFailure);
    EXPECT_EQ(link.Call(usbcode::kGetStatus, {}, out, 1), 0u);  // other codes still serve
    emulator.Execute("fault status on");
    EXPECT_EQ(link.Call(usbcode::kGetStatus, {}, out, 1), 0u);
    EXPECT_EQ(out, std::vector<uint8_t>{1});
    emulator.Execute("fault clear");
    EXPECT_EQ(link.Call(usbcode::kGetBoardId, {}, out, 4), 0u);

    emulator.Execute("unplug");
    EXPECT_EQ(link.Call(usbcode::kGetStatus, {}, out, 1), err::kDeviceNotConnected);
    uint32_t e = 0;
    EXPECT_FALSE(DeviceHandle::Open(b.deviceName(), &e));
    EXPECT_EQ(e, err::kFileNotFound);
    EXPECT_EQ(emulator.Execute("plug"), "QLUSB-0: plugged\n");
    auto again = Open(b);
    EXPECT_EQ(again.Call(usbcode::kGetStatus, {}, out, 1), 0u);
}

TEST_F(UsbBoardTest, FirmwareBoardRunsOnlyAfterItsDownload) {
    auto& b = Publish("usb:QLUSB-3:plessor:pid=0xafe3");
    auto link = Open(b);
    std::vector<uint8_t> out;
    uint32_t e = 0;
    link.Read(100, &e);
    EXPECT_EQ(e, err::kNotReady);
    EXPECT_EQ(link.Write(kWriteRegisters, {0x81, 0x02}), err::kNotReady);

    std::vector<uint8_t> image(qvlink::FirmwareImage().begin(), qvlink::FirmwareImage().end());
    image[17] ^= 1;
    EXPECT_EQ(link.Call(usbcode::kDownloadFirmware, image, out, 0), err::kCrc);
    image.pop_back();
    EXPECT_EQ(link.Call(usbcode::kDownloadFirmware, image, out, 0), err::kCrc);
    image.assign(qvlink::FirmwareImage().begin(), qvlink::FirmwareImage().end());
    EXPECT_EQ(link.Call(usbcode::kDownloadFirmware, image, out, 0), 0u);

    EXPECT_EQ(link.Write(kWriteRegisters, {0x81, 0x00, 0x81, 0x02}), 0u);
    EXPECT_EQ(link.Read(100).size(), 74u);
    EXPECT_EQ(link.Write(kWritePower, {0}), 0u);  // the driver's switch does nothing here
    EXPECT_TRUE(b.board().powered());
}

TEST_F(UsbBoardTest, ForeignBoardNeedsItsInitialisationBeforePower) {
    auto& b = Publish("usb:QLUSB-4:plessor:vid=0x0547,pid=0x2131");
    auto link = Open(b);
    std::vector<uint8_t> out;
    EXPECT_EQ(link.Write(kWritePower, {1}), err::kNotReady);
    EXPECT_EQ(link.Call(usbcode::kInitOtherBoard, {}, out, 0), 0u);
    EXPECT_EQ(link.Write(kWritePower, {1}), 0u);
}

TEST_F(UsbBoardTest, RegisterSetAndFingerGatedFrameThroughTheDriver) {
    auto& b = Publish("usb:QLUSB-0:plessor");
    std::vector<std::string> events;
    b.usb().SetEventSink([&](const std::string& line) { events.push_back(line); }, true);
    auto link = Open(b);
    ASSERT_EQ(link.Write(kWritePower, {0}), 0u);
    ASSERT_EQ(link.Write(kWritePower, {1}), 0u);
    const std::vector<uint8_t> oneShot = {0x81, 0x00, 0x81, 0x04, 0x81, 0x00};
    ASSERT_EQ(link.Write(kWriteRegisters, oneShot), 0u);
    EXPECT_TRUE(link.Read(8704).empty());  // no finger, no bytes
    emulator.Execute("finger on");
    ASSERT_EQ(link.Write(kWriteRegisters, oneShot), 0u);
    std::vector<uint8_t> frame;
    while (frame.size() < 4697) {
        auto part = link.Read(1024);
        ASSERT_FALSE(part.empty());
        frame.insert(frame.end(), part.begin(), part.end());
    }
    EXPECT_EQ(frame.size(), 4697u);
    EXPECT_EQ(frame[4614], 0xDF);
    // A second handle (another process of the stack) shares the board.
    auto other = Open(b);
    ASSERT_EQ(other.Write(kWriteRegisters, {0x81, 0x00, 0x81, 0x02}), 0u);
    EXPECT_EQ(link.Read(8704).size(), 74u);
    EXPECT_EQ(events, (std::vector<std::string>{"powered off", "powered on", "image frame 1 queued",
                                                "register set queued"}));
}

TEST(BoardSetups, ParseOrSayWhy) {
    struct Case { const char* setup; bool ok; };
    const Case cases[] = {
        {"usb:QLUSB-0:plessor", true},
        {"usb:QLUSB-1:plessor:pid=0xafe3,rev=2,trip=80", true},
        {"serial:COM3:plessor", true},
        {"serial:COM36:plessor:trip=80,noise=0", true},
        {"serial:COM37:plessor", false},
        {"serial:COM03:plessor", false},
        {"serial:QLUSB-0:plessor", false},
        {"serial:COM3:plessor:pid=0xafe3", false},
        {"parallel:COM3:plessor", false},
        {"usb:QLUSB-0:corvane", true},
        {"serial:COM3:dellmar", true},
        {"usb:QLUSB-0:brenmoor", false},
        {"usb:QL/USB:plessor", false},
        {"usb:QLUSB-0:plessor:pid=0x10000", false},
        {"usb:QLUSB-0:plessor:speed=3", false},
        {"usb:QLUSB-0:plessor:service=QLTLXUSB", true},
        {"usb:QLUSB-0:plessor:service=NOTADRIVER", false},
        {"usb:QLUSB-0", false},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(ParseBoardSetup(c.setup, &why).has_value(), c.ok) << c.setup;
        EXPECT_EQ(why.empty(), c.ok) << c.setup;
    }
}

}  // namespace

namespace {

std::u16string RegString(const std::u16string& key, const std::u16string& name) {
    plat::RegKey k;
    if (plat::RegKey::open(plat::Hive::LocalMachine, key, plat::RegAccess::Read, k) != plat::RegResult::Ok) return {};
    plat::RegValue v;
    if (k.queryValue(name, v) != plat::RegResult::Ok || v.type != plat::RegType::Sz || v.data.size() < 2) return {};
    EXPECT_EQ(v.data[v.data.size() - 1] | v.data[v.data.size() - 2], 0) << "terminating NUL";
    std::u16string s;
    for (std::size_t i = 0; i + 3 < v.data.size(); i += 2) s.push_back(char16_t(v.data[i] | v.data[i + 1] << 8));
    return s;
}

// The device name a host derives from the listing: the Enum value's
// instance, its SymbolicName, and "\\.\" in place of the first four characters.
std::u16string ListedName(const std::u16string& service, int index) {
    const std::u16string instance = RegString(u"System\\CurrentControlSet\\Services\\" + service + u"\\Enum",
                                              plat::toWide(std::to_string(index)));
    if (instance.empty()) return {};
    std::u16string symbolic =
        RegString(u"System\\CurrentControlSet\\Enum\\" + instance + u"\\Device Parameters", u"SymbolicName");
    if (symbolic.size() < 4) return {};
    return u"\\\\.\\" + symbolic.substr(4);
}

TEST(DriverEntries, PublishedBoardsAreListedUntilUnplugged) {
    Emulator emulator(Publishing::InProcess);
    std::string why;
    ASSERT_TRUE(emulator.AddBoard("usb:QLUSB-0:plessor", &why)) << why;
    ASSERT_TRUE(emulator.AddBoard("usb:QLUSB-1:plessor:pid=0xafe3", &why)) << why;
    ASSERT_TRUE(emulator.AddBoard("usb:QLUSB-2:plessor:service=QLPROUSB", &why)) << why;
    EXPECT_EQ(ListedName(u"QLUSBDRV", 0), u"\\\\.\\QLUSB-0");
    EXPECT_EQ(ListedName(u"QLUSBDRV", 1), u"\\\\.\\QLUSB-1");
    EXPECT_EQ(ListedName(u"QLPROUSB", 0), u"\\\\.\\QLUSB-2");
    EXPECT_EQ(RegString(u"System\\CurrentControlSet\\Services\\QLUSBDRV\\Enum", u"1"),
              u"USB\\VID_1F2A&PID_AFE3\\QLUSB-1");
    uint32_t e = 0;
    EXPECT_TRUE(DeviceHandle::Open(ListedName(u"QLUSBDRV", 1), &e));

    // The driver keeps its boards numbered without gaps.
    emulator.Execute("unplug @0");
    EXPECT_EQ(ListedName(u"QLUSBDRV", 0), u"\\\\.\\QLUSB-1");
    EXPECT_EQ(ListedName(u"QLUSBDRV", 1), u"");
    EXPECT_EQ(emulator.board(1).entriesIndex(), 0);
    plat::RegKey gone;
    EXPECT_EQ(plat::RegKey::open(plat::Hive::LocalMachine, u"System\\CurrentControlSet\\Enum\\USB\\VID_1F2A&PID_AFE4\\QLUSB-0",
                                 plat::RegAccess::Read, gone),
              plat::RegResult::NotFound);
    emulator.Execute("plug @QLUSB-0");
    EXPECT_EQ(ListedName(u"QLUSBDRV", 1), u"\\\\.\\QLUSB-0");
    emulator.Execute("unplug @1");
    emulator.Execute("unplug @0");
    EXPECT_EQ(ListedName(u"QLUSBDRV", 0), u"");
}

}  // namespace
