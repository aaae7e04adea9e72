// The USB driver transport against boards that the norvik-sensor-emu
// program publishes from another process.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <csignal>
#include <thread>

#include "device/transport/usb_commio.h"
#include "plat/devio.h"
#include "plat/registry.h"
#include "plat/text.h"
#include "testsupport/child.h"

namespace {

QVOpenSensorRequest RequestFor(std::u16string_view device) {
    QVOpenSensorRequest request{};
    std::copy(device.begin(), device.end(), request.deviceName);
    return request;
}

// Waits for the program to publish its boards (its start-up, not a time-out under test).
QVSensorNameList WaitForDevices(std::size_t count) {
    QVSensorNameList names, devices;
    for (int i = 0; i < 500 && devices.size() < count; ++i) {
        names.clear();
        devices.clear();
        CQVQuorvanelDriverCommIO().QVEnumSensorsByFriendlyName(names, &devices);
        if (devices.size() < count) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return devices;
}

const uint8_t kRegisterBlockEdge[] = {0x81, 0x00, 0x81, 0x02};

TEST(UsbTransportProcess, ListsOpensByNameReadsAndLosesTheBoardWithItsProcess) {
    testsupport::Child emu(NORVIK_SENSOR_EMU,
                           {"--no-input", "--board", "usb:QLUSB-0:plessor", "--board", "usb:QLUSB-1:plessor:pid=0xafe3"});
    const QVSensorNameList devices = WaitForDevices(2);
    ASSERT_EQ(devices, (QVSensorNameList{u"\\\\.\\QLUSB-0", u"\\\\.\\QLUSB-1"}));

    {
        CQVQuorvanelDriverCommIO io;
        ASSERT_EQ(io.QVOpenCommIOByDriverName(RequestFor(devices[1]), false, nullptr), QV_OK);
        QVSensorParams params{};
        params.chipType = 0xAC010A01;
        const std::u16string name = u"Right";
        std::copy(name.begin(), name.end(), params.friendlyName);
        ASSERT_EQ(io.QVStoreSensorParams(&params), QV_OK);
        io.QVCloseCommIO(false);
    }

    CQVQuorvanelDriverCommIO io;
    QVSensorParams wanted{};
    const std::u16string name = u"Right";
    std::copy(name.begin(), name.end(), wanted.friendlyName);
    ASSERT_EQ(io.QVOpenCommIOByFriendlyName(wanted, false), QV_OK);
    EXPECT_EQ(io.deviceName(), devices[1]);
    EXPECT_EQ(wanted.chipType, 0xAC010A01u);
    EXPECT_EQ(io.productId(), 0xAFE3);  // its firmware went in: it answers

    ASSERT_EQ(io.QVWriteSensor(kRegisterBlockEdge, sizeof kRegisterBlockEdge), QV_OK);
    uint8_t block[74] = {};
    QVReadRequest request{sizeof block, 0, sizeof block, 2000, 0, 0, block};
    ASSERT_EQ(io.QVReadInputData(request), QV_OK);
    ASSERT_EQ(request.received, sizeof block);
    for (uint8_t i = 0; i < 37; ++i) EXPECT_EQ(block[2 * i], 0x80 | i);

    emu.kill(SIGKILL);  // the boards go with their process
    emu.wait();
    request.received = 0;
    EXPECT_EQ(io.QVWriteSensor(kRegisterBlockEdge, sizeof kRegisterBlockEdge), QV_COMM_ERROR);
    EXPECT_EQ(io.commState(), QV_COMM_CLOSED);
    EXPECT_EQ(io.ReopenCommIO(), QV_DEVICE_NOT_FOUND);
}

// The boards the main driver service lists, gaps aside.
int DriverEntryCount() {
    plat::RegKey key;
    if (plat::RegKey::open(plat::Hive::LocalMachine, u"System\\CurrentControlSet\\Services\\QLUSBDRV\\Enum",
                           plat::RegAccess::Read, key) != plat::RegResult::Ok)
        return 0;
    int count = 0;
    plat::RegValue value;
    for (int n = 0; n < 16; ++n) count += key.queryValue(plat::toWide(std::to_string(n)), value) == plat::RegResult::Ok;
    return count;
}

// An emulator stopped by a signal takes its boards off the listing; one
// killed outright leaves its entries, which the listing passes over.
TEST(UsbTransportProcess, ListingShowsOnlyTheLiveEmulatorsBoards) {
    const QVSensorNameList live = {u"\\\\.\\QLUSB-1"};
    testsupport::Child right(NORVIK_SENSOR_EMU, {"--no-input", "--board", "usb:QLUSB-1:plessor"});
    ASSERT_EQ(WaitForDevices(1), live);
    for (int signal : {SIGTERM, SIGINT, SIGKILL}) {
        testsupport::Child left(NORVIK_SENSOR_EMU, {"--no-input", "--board", "usb:QLUSB-0:plessor"});
        QVSensorNameList both = WaitForDevices(2);
        std::sort(both.begin(), both.end());  // a board takes over the number a dead one left
        ASSERT_EQ(both, (QVSensorNameList{u"\\\\.\\QLUSB-0", u"\\\\.\\QLUSB-1"}));
        left.kill(signal);
        EXPECT_EQ(left.wait(), 128 + signal);
        QVSensorNameList names, devices;
        CQVQuorvanelDriverCommIO().QVEnumSensorsByFriendlyName(names, &devices);
        EXPECT_EQ(devices, live) << "after signal " << signal;
        if (signal == SIGKILL) continue;
        EXPECT_EQ(DriverEntryCount(), 1) << "after signal " << signal;
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(plat::DeviceDirectory()) / "QLUSB-0"));
    }
}

}  // namespace
