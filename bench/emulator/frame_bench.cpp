// One emulated 96 x 96 frame: a new impression rendered, quantised to 3-bit
// codes, packed into six packets with the trailer folded over every strip,
// and the register set appended; then the host's unpack and check.
#include <benchmark/benchmark.h>

#include <vector>

#include "device/link/frame_unpack.h"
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
