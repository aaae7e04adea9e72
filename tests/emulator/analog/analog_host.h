#pragma once
// A host that sets the board's analog registers and reads histograms back,
// over the same register pairs and blocks the stack uses.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "emu/board.h"
#include "host_side.h"

namespace analogtest {

inline constexpr uint8_t kDrive = 9, kFrequency = 10, kPhase = 12, kGains = 14, kZ = 15, kOffset = 16, kRefHigh = 17,
                         kRefLow = 18;

struct Settings {
    uint8_t drive, gain1, gain2, offset, refHigh, refLow;
};
inline constexpr Settings kReset = {2, 3, 2, 0, 20, 12};

using Histogram = std::array<uint32_t, 8>;

inline double Share(const Histogram& h, int from, int to) {
    uint32_t part = 0, total = 0;
    for (int i = 0; i < 8; ++i) {
        total += h[i];
        if (i >= from && i <= to) part += h[i];
    }
    return total ? 100.0 * part / total : 0.0;
}

inline double MeanCode(const Histogram& h) {
    double sum = 0, total = 0;
    for (int i = 0; i < 8; ++i) {
        sum += double(i) * h[i];
        total += h[i];
    }
    return total ? sum / total : 0.0;
}

class AnalogHost {
public:
    explicit AnalogHost(std::shared_ptr<emu::ImageSource> finger) {
        board.SetImageSource(std::move(finger));
        board.PlaceFinger();
        // Histogram mode over bands 1-4, columns 16-83: the finger's middle.
        board.Write(boardtest::Pairs({{19, 1}, {20, 4}, {21, 4}, {22, 20}}));
    }
    void Set(const Settings& s) {
        board.Write(boardtest::Pairs({{kDrive, s.drive},
                                      {kGains, uint8_t(s.gain1 | s.gain2 << 4)},
                                      {kOffset, s.offset},
                                      {kRefHigh, s.refHigh},
                                      {kRefLow, s.refLow}}));
    }
    void Write(uint8_t index, uint8_t value) { board.Write(boardtest::Pairs({{index, value}})); }
    Histogram Frame() {
        board.Write(boardtest::Pairs({{boardtest::kMode152, 0x2B}}));
        board.Write(boardtest::TriggerOneShot());
        std::vector<uint8_t> block(board.queued());
        block.resize(board.Read(block));
        Histogram h{};
        if (block.size() != 91 || block[0] != 0xDE) return h;
        for (int i = 0; i < 8; ++i) h[i] = block[1 + 2 * i] | uint32_t(block[2 + 2 * i]) << 7;
        return h;
    }
    // An image frame's pixels as grey (the unpack is not what is tested here).
    std::vector<uint8_t> ImageBlock() {
        board.Write(boardtest::Pairs({{boardtest::kMode152, 0x28}}));
        board.Write(boardtest::SeedPairs(1));
        board.Write(boardtest::TriggerOneShot());
        std::vector<uint8_t> block(board.queued());
        block.resize(board.Read(block));
        return block;
    }

    emu::Board board{emu::PlessorFamily()};
};

}  // namespace analogtest
