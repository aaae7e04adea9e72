#pragma once
// Code images and packed frames shared by the frame-module tests.
#include <cstdint>
#include <functional>
#include <vector>

#include "device/link/frame_layout.h"
#include "device/link/frame_pack.h"

namespace linktest {

inline std::vector<uint8_t> MakeCodes(const qvlink::QVFrameLayout& l,
                                      const std::function<int(int, int)>& f) {
    std::vector<uint8_t> codes(std::size_t(l.rows) * l.columns);
    for (int r = 0; r < l.rows; ++r)
        for (int c = 0; c < l.columns; ++c) codes[r * l.columns + c] = uint8_t(f(r, c));
    return codes;
}

// Packets and trailer of a mode-0 frame for `seed`.
inline std::vector<uint8_t> PackFrame(const std::vector<uint8_t>& codes,
                                      const qvlink::QVFrameLayout& l, uint32_t seed) {
    qvlink::FrameAuthFold fold;
    fold.SeedModeZero(seed);
    std::vector<uint8_t> block;
    qvlink::PackImagePackets(codes, l, fold, block);
    qvlink::AppendFrameTrailer(fold, block);
    return block;
}

inline const uint8_t kNoRegisters[64] = {};

}  // namespace linktest
