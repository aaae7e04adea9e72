// The norvik-sensor-emu program, opened from this process as the stack
// would open a board of another process.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "device/link/firmware_image.h"
#include "testsupport/child.h"
#include "usb_link.h"

using namespace boardtest;
using plat::DeviceHandle;
namespace err = plat::deverr;

namespace {

// Waits for the program to publish its board (start-up, not a time-out under test).
UsbLink OpenWhenPublished(const char16_t* name) {
    uint32_t e = 0;
    for (int i = 0; i < 500; ++i) {
        if (auto h = DeviceHandle::Open(name, &e)) return UsbLink{std::move(h)};
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "board " << " not published, error " << e;
    return {};
}

TEST(EmulatorProcess, ServesBoardsToOtherProcesses) {
    testsupport::Child emu(NORVIK_SENSOR_EMU, {"--no-input", "--board", "usb:QLUSB-0:plessor:delay=8,word=0x55AA",
                                               "--board", "usb:QLUSB-1:plessor:pid=0xafe3"});
    auto link = OpenWhenPublished(u"\\\\.\\QLUSB-0");
    auto firmware = OpenWhenPublished(u"\\\\.\\QLUSB-1");
    ASSERT_TRUE(link.h && firmware.h);

    emu::UsbIdentity id;
    id.powerUpDelayMs = 8;
    id.boardWord = 0x55AA;
    ExpectEveryControlCodeRoundTrips(link, id);

    uint32_t e = 0;
    firmware.Read(16, &e);
    EXPECT_EQ(e, err::kNotReady);
    std::vector<uint8_t> out;
    std::vector<uint8_t> image(qvlink::FirmwareImage().begin(), qvlink::FirmwareImage().end());
    EXPECT_EQ(firmware.Call(emu::usbcode::kDownloadFirmware, image, out, 0), 0u);
    firmware.Read(16, &e);
    EXPECT_EQ(e, 0u);

    emu.kill(SIGKILL);  // the board is unplugged with its process
    emu.wait();
    EXPECT_EQ(link.Call(emu::usbcode::kGetStatus, {}, out, 1), err::kDeviceNotConnected);
    EXPECT_FALSE(DeviceHandle::Open(u"\\\\.\\QLUSB-0", &e));
    EXPECT_EQ(e, err::kFileNotFound);
}

}  // namespace
