// The simulator's warning lines on the trace channel, read back as the
// outside viewer reads them.
#include <gtest/gtest.h>

#include <functional>

#include "core/etrace.h"
#include "trace_lines.h"
#include "sim_fixture.h"

using namespace simtest;

namespace {

using SimTraceTest = transporttest::WithTraceLines<SimTransportTest>;

TEST_F(SimTraceTest, WarningsNameTheClassAndTheCapture) {
    struct Case {
        const char* name;
        std::function<void()> act;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"store while closed",
         [] { CQVSimulatorCommIO().QVStoreSensorParams(nullptr); },
         {"CQVSimulatorCommIO::QVStoreSensorParams(): Sensor not yet open!"}},
        {"close while closed",
         [] { CQVSimulatorCommIO().QVCloseCommIO(true); },
         {"CQVSimulatorCommIO::QVCloseCommIO(): HW comm already closed."}},
        {"second open",
         [this] {
             auto io = Open(0);
             Lines();
             io->QVOpenCommIOByDriverName(QVOpenSensorRequest{}, false, nullptr);
         },
         {"CQVSimulatorCommIO::QVOpenCommIOByDriverName() already open"}},
        {"unexpected size",
         [this] { Read(*Open(0), 8704); },
         {"CQVSimulatorCommIO::QVReadInputData(): Unexpected data size request!"}},
        {"no captures",
         [this] {
             auto io = Open(0);
             clock.advance(7000);
             Read(*io, QV_SIM_HISTOGRAM_BLOCK);
             Read(*io, QV_SIM_IMAGE_BLOCK);
         },
         {"CQVSimulatorCommIO::QVReadInputData(): Failed to open the Histogram sim file!",
          "CQVSimulatorCommIO::QVReadInputData(): Failed to open the Image sim file!"}},
        {"short captures",
         [this] {
             auto io = Open(0);
             WriteCapture(QV_SIM_HISTOGRAM_CAPTURE, 0, std::vector<uint8_t>(16, 0));
             WriteCapture(QV_SIM_IMAGE_CAPTURE, 0, ImageCapture(0));
             clock.advance(7000);
             Read(*io, QV_SIM_HISTOGRAM_BLOCK);
             WriteCapture(QV_SIM_IMAGE_CAPTURE, 0, std::vector<uint8_t>(4614 + 83, 0));
             Read(*io, QV_SIM_IMAGE_BLOCK);
         },
         {"CQVSimulatorCommIO::QVReadInputData(): The Histogram sim file is no capture. Bytes: 0x10",
          "CQVSimulatorCommIO::QVReadInputData(): The Image sim file is no capture. Bytes: 0x1207"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        transporttest::DeleteTree(plat::Hive::LocalMachine, kSensorsKey);
        directory += u"x";
        c.act();
        std::vector<std::string> lines = Lines();
        std::erase_if(lines, [](const std::string& l) { return l.find("Comm is now running") != std::string::npos; });
        EXPECT_EQ(lines, c.lines);
    }
}

}  // namespace
