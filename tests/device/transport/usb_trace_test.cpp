// The transport's warning lines on the trace channel, read back as the
// outside viewer reads them.
#include <gtest/gtest.h>

#include <functional>

#include "core/etrace.h"
#include "trace_lines.h"
#include "usb_fixture.h"

using namespace transporttest;

namespace {

using UsbTraceTest = transporttest::WithTraceLines<UsbTransportTest>;

TEST_F(UsbTraceTest, WarningsNameTheClassAndTheSystemError) {
    auto& board = Publish("usb:QLUSB-0:plessor");
    struct Case {
        const char* name;
        std::function<void(CQVQuorvanelDriverCommIO&)> act;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"power while closed",
         [](CQVQuorvanelDriverCommIO& io) { io.QVChangeHWSensorPowerState(true); },
         {"QVChangeHWSensorPowerState: Can't change power state. Comm not running!"}},
        {"store while closed",
         [](CQVQuorvanelDriverCommIO& io) { io.QVStoreSensorParams(nullptr); },
         {"CQVQuorvanelDriverCommIO::QVStoreSensorParams(): Sensor not yet open!"}},
        {"second open",
         [&](CQVQuorvanelDriverCommIO& io) {
             Open(io, board);
             Lines();  // the identity line of the first open
             Open(io, board);
         },
         {"CQVQuorvanelDriverCommIO::QVOpenCommIOByDriverName() already open"}},
        {"hardware fault",
         [&](CQVQuorvanelDriverCommIO& io) {
             Open(io, board);
             Lines();
             board.usb().SetFaultBit(true);
             io.QVWriteSensor(reinterpret_cast<const uint8_t*>("\x81\x02"), 2);
             board.usb().SetFaultBit(false);
         },
         {"CQVQuorvanelDriverCommIO::QVWriteSensor(): Hardware fault detected. Returning a failure."}},
        {"identity fails",
         [&](CQVQuorvanelDriverCommIO& io) {
             board.usb().FailCode(emu::usbcode::kGetBoardId, plat::deverr::kGenFailure);
             Open(io, board);
             board.usb().ClearFaults();
         },
         {"CQVQuorvanelDriverCommIO::QVOpenCommIOByDriverName(): IOCTL_QLUSB_GET_DORWICK_BOARD_ID Failed! 0x1f"}},
    };
    for (const Case& c : cases) {
        CQVQuorvanelDriverCommIO io;
        c.act(io);
        EXPECT_EQ(Lines(), c.lines) << c.name;
    }
}

}  // namespace
