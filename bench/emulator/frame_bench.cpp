// One emulated 96 x 96 frame: a new impression rendered, shaped into 3-bit
// codes by the analog response, packed into six packets with the trailer folded over every strip,
// and the register set appended; then the host's unpack and check.
#include <benchmark/benchmark.h>

#include <vector>

#include "device/link/frame_unpack.h"
#include "emu/analog_response.h"
#include "emu/board.h"

namespace {

const std::vector<uint8_t> kSeed = {0x9B, 0x01, 0x9C, 0x22, 0x9D, 0x33, 0x9E, 0x44, 0x9F, 0x55};
constexpr uint32_t kSeedValue = 1u << 28 | 0x22u << 21 | 0x33u << 14 | 0x44u << 7 | 0x55u;
const std::vector<uint8_t> kOneShot = {0x81, 0x00, 0x81, 0x04, 0x81, 0x00};

void BM_EmulatedFrame(benchmark::State& state) {
    emu::Board board(emu::PlessorFamily());
    std::vector<uint8_t> out(8704);
    for (auto _ : state) {
        board.PlaceFinger();  // a new impression: the frame renders from scratch
        board.Write(kSeed);
        board.Write(kOneShot);
        benchmark::DoNotOptimize(board.Read(out));
    }
}
BENCHMARK(BM_EmulatedFrame)->Unit(benchmark::kMicrosecond);

void BM_EmulatedFrameSameTouch(benchmark::State& state) {
    emu::Board board(emu::PlessorFamily());
    board.PlaceFinger();
    std::vector<uint8_t> out(8704);
    for (auto _ : state) {
        board.Write(kSeed);
        board.Write(kOneShot);
        benchmark::DoNotOptimize(board.Read(out));
    }
}
BENCHMARK(BM_EmulatedFrameSameTouch)->Unit(benchmark::kMicrosecond);

// Same touch, but the analog settings change before every frame, as they do
// while gain control works: the codes are shaped anew each time.
void BM_EmulatedFrameNewSettings(benchmark::State& state) {
    emu::Board board(emu::PlessorFamily());
    board.PlaceFinger();
    std::vector<uint8_t> out(8704);
    uint8_t offset = 0;
    for (auto _ : state) {
        offset = uint8_t((offset + 1) & 0x1F);
        const std::vector<uint8_t> write = {0x90, offset};
        board.Write(write);
        board.Write(kSeed);
        board.Write(kOneShot);
        benchmark::DoNotOptimize(board.Read(out));
    }
}
BENCHMARK(BM_EmulatedFrameNewSettings)->Unit(benchmark::kMicrosecond);

// The analog response alone on one 96 x 96 frame: the grey-to-code table
// built for the settings, then applied to every pixel.
void BM_AnalogResponse(benchmark::State& state) {
    const auto& family = emu::PlessorFamily();
    std::vector<uint8_t> grey(96 * 96), codes(96 * 96);
    emu::MakeSyntheticFingerSource(1, 250)->Render(1, 96, 96, grey);
    emu::AnalogSettings settings = emu::ReadAnalogSettings(family.analog, family.resetValues);
    for (auto _ : state) {
        settings.offset = uint8_t((settings.offset + 1) & 0x1F);
        emu::AnalogResponse(family.analog, settings, 3).Apply(grey, codes);
        benchmark::DoNotOptimize(codes.data());
    }
}
BENCHMARK(BM_AnalogResponse)->Unit(benchmark::kMicrosecond);

void BM_HostUnpackAndCheck(benchmark::State& state) {
    emu::Board board(emu::PlessorFamily());
    board.PlaceFinger();
    board.Write(kSeed);
    board.Write(kOneShot);
    std::vector<uint8_t> block(4697);
    board.Read(block);
    const qvlink::QVFrameLayout layout{96, 96, 16, 3, false};
    std::vector<uint8_t> pixels(96 * 96);
    qvlink::CQVFrameAuthentication auth;
    const uint8_t shadow[64] = {};
    uint32_t frame = 0;
    for (auto _ : state) {
        auth.SeedFrameAuthentication(kSeedValue, board.chipRev(), shadow);
        if (qvlink::QVUnpackImageRows(block, layout, pixels, auth, ++frame, false) !=
            qvlink::QVUnpackResult::Authenticated)
            state.SkipWithError("frame did not authenticate");
    }
}
BENCHMARK(BM_HostUnpackAndCheck)->Unit(benchmark::kMicrosecond);

}  // namespace
