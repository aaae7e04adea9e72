// The serial line's real rate: image frames triggered and read from an
// emulated board on a pseudo-terminal, through the stack's serial transport,
// at the line speed the stack sets up. Reports frames and bytes a second
// beside what the line carries (baud / 10 for 8N1); the two should agree
// within a few per cent.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

#include "device/link/frame_layout.h"
#include "device/transport/serial_commio.h"
#include "emu/board_family.h"
#include "emu/serial_board.h"
#include "plat/registry.h"

namespace {

constexpr char16_t kPort[] = u"COM3";
constexpr char16_t kPortKey[] = u"Software\\Quorvanel\\Norvik\\Sensors\\COM3";

void BM_SerialFrames(benchmark::State& state, const emu::BoardFamily* family) {
    const uint32_t baud = uint32_t(state.range(0));
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("serial-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    setenv("NORVIK_SERIAL_DIR", dir.c_str(), 1);
    {
        emu::SerialBoard board(std::make_shared<emu::Board>(*family), kPort);
        plat::RegKey key;
        const uint32_t chipRev = board.board().chipRev();
        if (plat::RegKey::create(plat::Hive::LocalMachine, kPortKey, key) != plat::RegResult::Ok ||
            key.setValue(u"Chip Rev", plat::RegType::Dword, &chipRev, sizeof chipRev) != plat::RegResult::Ok) {
            state.SkipWithError("no sensor record");
            return;
        }
        CQVOSDriverCommIO io;
        QVOpenSensorRequest request{};
        std::copy(std::begin(kPort), std::end(kPort), request.deviceName);
        request.baudRate = baud;
        if (io.QVOpenCommIOByDriverName(request, false, nullptr) != QV_OK) {
            state.SkipWithError("the port does not open");
            return;
        }
        board.board().PlaceFinger();
        const auto& l = family->layout;
        const std::size_t frameBytes = l.packetsEnd() + 1 + qvlink::kTrailerBytes + 2 * family->blockPairs;
        std::vector<uint8_t> frame(frameBytes);
        // A rising edge of the family's one-shot bit in register 129.
        const uint8_t oneShot[] = {0x81, 0x00, 0x81, family->oneShotBit};
        std::size_t frames = 0;
        const auto start = std::chrono::steady_clock::now();
        for (auto _ : state) {
            io.QVWriteSensor(oneShot, uint16_t(sizeof oneShot));
            QVReadRequest read{uint16_t(frameBytes), 0, uint16_t(frameBytes), 5000, 0, 0, frame.data()};
            if (io.QVReadInputData(read) != QV_OK || read.received != frameBytes) {
                state.SkipWithError("short frame");
                break;
            }
            ++frames;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double lineBytes = baud / 10.0;
        state.counters["frames_per_s"] = double(frames) / seconds;
        state.counters["bytes_per_s"] = double(frames * frameBytes) / seconds;
        state.counters["line_bytes_per_s"] = lineBytes;
        state.counters["of_line"] = double(frames * frameBytes) / seconds / lineBytes;
        io.QVCloseCommIO(true);
    }
    unsetenv("NORVIK_SERIAL_DIR");
    std::filesystem::remove_all(dir);
}

BENCHMARK_CAPTURE(BM_SerialFrames, plessor, &emu::PlessorFamily())
    ->Arg(115200)
    ->Arg(57600)
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_SerialFrames, corvane, &emu::CorvaneFamily())
    ->Arg(115200)
    ->Iterations(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
