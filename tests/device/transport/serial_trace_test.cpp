// The serial transport's warning lines on the trace channel, read back as
// the outside viewer reads them.
#include <gtest/gtest.h>

#include <functional>

#include "core/etrace.h"
#include "trace_lines.h"
#include "serial_fixture.h"

using namespace transporttest;

namespace {

using SerialTraceTest = transporttest::WithTraceLines<SerialTransportTest>;

TEST_F(SerialTraceTest, WarningsNameTheClassAndTheSystemError) {
    emu::SerialBoard& board = Plug(u"COM3");
    const uint8_t pair[] = {0x81, 0x02};
    struct Case {
        const char* name;
        std::function<void(CQVOSDriverCommIO&)> act;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"store while closed", [](CQVOSDriverCommIO& io) { io.QVStoreSensorParams(nullptr); },
         {"CQVOSDriverCommIO::QVStoreSensorParams(): Can't store params for an unopened sensor!"}},
        {"close while closed", [](CQVOSDriverCommIO& io) { io.QVCloseCommIO(true); },
         {"CQVOSDriverCommIO::QVCloseCommIO(): HW comm already closed."}},
        {"no sensor of that name",
         [](CQVOSDriverCommIO& io) {
             QVSensorParams params{};
             SetFriendlyName(params, u"Nowhere");
             io.QVOpenCommIOByFriendlyName(params, false);
         },
         {"CQVOSDriverCommIO::QVOpenCommIOByFriendlyName(): Error: Unable to locate friendly name device!"}},
        {"rate the port cannot take",
         [](CQVOSDriverCommIO& io) { io.QVOpenCommIOByDriverName(PortRequest(u"COM3", 300), false, nullptr); },
         {"CQVOSDriverCommIO::QVCommConfigureHwParams(): Unsupported baud rate -  0x12c"}},
        {"second open",
         [](CQVOSDriverCommIO& io) {
             io.QVOpenCommIOByDriverName(PortRequest(u"COM3"), false, nullptr);
             io.QVOpenCommIOByDriverName(PortRequest(u"COM3"), false, nullptr);
         },
         {"CQVOSDriverCommIO::QVOpenCommIOByDriverName() already open"}},
        {"unplugged",
         [&](CQVOSDriverCommIO& io) {
             io.QVOpenCommIOByDriverName(PortRequest(u"COM3"), false, nullptr);
             board.Unplug();
             uint8_t buffer[4];
             QVReadRequest request{4, 0, 4, 50, 0, 0, buffer};
             io.QVReadInputData(request);
             io.QVWriteSensor(pair, sizeof pair);
             io.QVCloseCommIO(false);
             board.Plug();
         },
         {"CQVOSDriverCommIO::QVReadInputData: ReadFile() Error =  0x48f",
          "CQVOSDriverCommIO::QVWriteSensor: WriteFile failed!  0x48f"}},
    };
    for (const Case& c : cases) {
        CQVOSDriverCommIO io;
        c.act(io);
        EXPECT_EQ(Lines(), c.lines) << c.name;
    }
}

}  // namespace
