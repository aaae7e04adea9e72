// The norvik-sensor-emu program, opened from this process as the stack
// would open a board of another process.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "device/link/firmware_image.h"
#include "emu/board_host.h"
#include "plat/devio.h"
#include "plat/registry.h"
#include "plat/text.h"
#include "testsupport/child.h"
#include "testsupport/sandbox.h"
#include "testsupport/tool_run.h"
#include "host_side.h"
#include "usb_link.h"

using namespace boardtest;
using plat::DeviceHandle;
using testsupport::RunTool;
using testsupport::ToolRun;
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

// The driver's listing as the stack reads it: the device name of each index.
std::vector<std::u16string> ListedDevices() {
    std::vector<std::u16string> devices;
    for (int n = 0;; ++n) {
        plat::RegKey services, params;
        plat::RegValue instance, symbolic;
        if (plat::RegKey::open(plat::Hive::LocalMachine, u"System\\CurrentControlSet\\Services\\QLUSBDRV\\Enum",
                               plat::RegAccess::Read, services) != plat::RegResult::Ok ||
            services.queryValue(plat::toWide(std::to_string(n)), instance) != plat::RegResult::Ok)
            return devices;
        const std::u16string path(reinterpret_cast<const char16_t*>(instance.data.data()), instance.data.size() / 2 - 1);
        if (plat::RegKey::open(plat::Hive::LocalMachine,
                               u"System\\CurrentControlSet\\Enum\\" + path + u"\\Device Parameters",
                               plat::RegAccess::Read, params) != plat::RegResult::Ok ||
            params.queryValue(u"SymbolicName", symbolic) != plat::RegResult::Ok)
            return devices;
        devices.emplace_back(reinterpret_cast<const char16_t*>(symbolic.data.data()), symbolic.data.size() / 2 - 1);
    }
}

// A killed program cannot take its boards off the listing: the next board
// published does, with their endpoints, as a real board leaves the listing
// when it goes.
TEST(EmulatorProcess, AKilledProgramsBoardsLeaveTheListingWithTheNextBoard) {
    {
        testsupport::Child emu(NORVIK_SENSOR_EMU, {"--no-input", "--board", "usb:QLUSB-3:plessor"});
        ASSERT_TRUE(OpenWhenPublished(u"\\\\.\\QLUSB-3").h);
        // The endpoint is served before the entries are written (start-up).
        for (int i = 0; i < 500 && ListedDevices().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        emu.kill(SIGKILL);
        emu.wait();
    }
    EXPECT_EQ(ListedDevices(), std::vector<std::u16string>{u"\\??\\QLUSB-3"}) << "what the killed program left";
    const std::string deadEndpoint = plat::DeviceDirectory() + "/QLUSB-3";
    EXPECT_TRUE(std::filesystem::exists(deadEndpoint));

    emu::Emulator emulator(emu::Publishing::Socket);
    std::string why;
    ASSERT_TRUE(emulator.AddBoard("usb:QLUSB-0:plessor", &why)) << why;
    EXPECT_EQ(ListedDevices(), std::vector<std::u16string>{u"\\??\\QLUSB-0"});
    EXPECT_FALSE(std::filesystem::exists(deadEndpoint));
}

// A board without standard input, driven over its control channel by this
// test and by a second norvik-sensor-emu as a client.
TEST(EmulatorProcess, ControlChannelDrivesABoardWithoutInput) {
    testsupport::Child emu(NORVIK_SENSOR_EMU, {"--no-input", "--control", "emu-control", "--board", "usb:QLUSB-5:plessor"});
    auto link = OpenWhenPublished(u"\\\\.\\QLUSB-5");
    ASSERT_TRUE(link.h);
    std::string why;
    auto reply = emu::SendControlCommand("emu-control", "finger on hold 1", &why);
    ASSERT_TRUE(reply) << why;
    EXPECT_EQ(*reply, "QLUSB-5: finger placed for 1 frames\n");
    ASSERT_EQ(link.Write(emu::kWriteRegisters, TriggerOneShot()), 0u);
    EXPECT_EQ(link.Read(8704).size(), 4697u);

    const ToolRun client = RunTool(NORVIK_SENSOR_EMU, "--send emu-control stats");
    EXPECT_EQ(client.status, 0);
    EXPECT_NE(client.out.find("QLUSB-5: power on, finger off, register sets 0, images 1"), std::string::npos)
        << client.out;
    EXPECT_EQ(RunTool(NORVIK_SENSOR_EMU, "--send no-such-channel stats").status, 1);
    EXPECT_EQ(emu::SendControlCommand("emu-control", "quit", &why), "quitting\n");
    EXPECT_EQ(emu.wait(), 0);
}

// An input that ends at once (a job started with </dev/null) still lets the
// script run to its end before the program stops.
TEST(EmulatorProcess, AScriptRunsToItsEndWhenTheInputIsEmpty) {
    const std::string script = testsupport::sandboxDir() + "/touch.txt";
    std::ofstream(script) << "sleep 200\nfinger on\nsleep 50\nfinger off\n";
    const ToolRun run = RunTool(NORVIK_SENSOR_EMU, "--script '" + script + "' --board usb:QLUSB-6:plessor </dev/null");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("QLUSB-6: finger placed\nQLUSB-6: finger lifted\n"), std::string::npos) << run.out;
}

TEST(EmulatorTools, HelpOnStandardOutputUsageErrorsOnStandardError) {
    struct Case {
        const char* tool;
        const char* args;
        int status;
        bool usageOnOut, usageOnErr;
    };
    const Case cases[] = {
        {NORVIK_SENSOR_EMU, "--help", 0, true, false},
        {NORVIK_SENSOR_EMU, "--board usb:QLUSB-0:plessor --help", 0, true, false},
        {NORVIK_SENSOR_EMU, "--frobnicate", 2, false, true},
        {NORVIK_SENSOR_EMU, "", 2, false, true},
        {NORVIK_SENSOR_EMU, "--send emu-control", 2, false, true},
        {NORVIK_FINGERGEN, "--help", 0, true, false},
        {NORVIK_FINGERGEN, "--fingers 2", 2, false, true},
    };
    for (const Case& c : cases) {
        const ToolRun run = RunTool(c.tool, c.args);
        EXPECT_EQ(run.status, c.status) << c.tool << " " << c.args;
        EXPECT_EQ(run.out.find("usage:") != std::string::npos, c.usageOnOut) << c.tool << " " << c.args;
        EXPECT_EQ(run.err.find("usage:") != std::string::npos, c.usageOnErr) << c.tool << " " << c.args;
    }
}

}  // namespace
