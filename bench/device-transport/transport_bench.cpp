// The USB driver transport's cost per exchange: a register block asked for
// and read back, and one image frame triggered and read, against an emulated
// board in this process and behind a socket endpoint (as another process
// would serve it).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "device/transport/usb_commio.h"
#include "emu/usb_board.h"
#include "plat/devio.h"

namespace {

const char16_t* kDevice = u"\\\\.\\QLBENCH-0";
const uint8_t kRegisterBlockEdge[] = {0x81, 0x00, 0x81, 0x02};
// Seed registers 155-159, then a rising edge of the one-shot bit.
const uint8_t kSeedAndOneShot[] = {0x9B, 0x01, 0x9C, 0x22, 0x9D, 0x33, 0x9E, 0x44, 0x9F, 0x55,
                                   0x81, 0x00, 0x81, 0x04, 0x81, 0x00};
constexpr uint16_t kRegisterBlockBytes = 74;
constexpr uint16_t kFrameBytes = 4697;

struct Bench {
    std::shared_ptr<emu::Board> board = std::make_shared<emu::Board>(emu::PlessorFamily());
    std::shared_ptr<emu::UsbBoard> usb = std::make_shared<emu::UsbBoard>(board, emu::UsbIdentity{});
    std::unique_ptr<plat::InProcessDevice> inProcess;
    std::unique_ptr<plat::DeviceServer> server;
    CQVQuorvanelDriverCommIO io{QV_OS_NT5};

    explicit Bench(bool socket) {
        if (socket) {
            server = std::make_unique<plat::DeviceServer>(kDevice, usb);
            server->Start(nullptr);
        } else {
            inProcess = std::make_unique<plat::InProcessDevice>(kDevice, usb);
            inProcess->Plug();
        }
        QVOpenSensorRequest request{};
        std::u16string name = kDevice;
        std::copy(name.begin(), name.end(), request.deviceName);
        if (io.QVOpenCommIOByDriverName(request, false, nullptr) != QV_OK) std::abort();
    }
    uint16_t Exchange(const uint8_t* command, uint16_t commandBytes, uint8_t* buffer, uint16_t wanted) {
        io.QVWriteSensor(command, commandBytes);
        QVReadRequest request{wanted, 0, wanted, 200, 0, 0, buffer};
        io.QVReadInputData(request);
        return request.received;
    }
};

void BM_RegisterBlock(benchmark::State& state) {
    Bench bench(state.range(0) != 0);
    uint8_t buffer[kRegisterBlockBytes];
    for (auto _ : state)
        if (bench.Exchange(kRegisterBlockEdge, sizeof kRegisterBlockEdge, buffer, kRegisterBlockBytes) !=
            kRegisterBlockBytes)
            state.SkipWithError("short register block");
}
BENCHMARK(BM_RegisterBlock)->ArgName("socket")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ImageFrame(benchmark::State& state) {
    Bench bench(state.range(0) != 0);
    bench.board->PlaceFinger();
    std::vector<uint8_t> buffer(kFrameBytes);
    for (auto _ : state)
        if (bench.Exchange(kSeedAndOneShot, sizeof kSeedAndOneShot, buffer.data(), kFrameBytes) != kFrameBytes)
            state.SkipWithError("short frame");
}
BENCHMARK(BM_ImageFrame)->ArgName("socket")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
