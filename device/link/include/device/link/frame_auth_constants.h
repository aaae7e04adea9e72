#pragma once
// The fixed values of frame authentication and of the command guard. The
// board firmware (our emulator included) computes its trailers with exactly
// these, so they are part of the wire contract, not secrets of an
// installation: changing one breaks every board in the field. Frame
// authentication is an integrity check against stale or replayed frames,
// not a security boundary.
#include <array>
#include <cstdint>

namespace qvlink {

// 3-bit codes: entries 0-3 expand seeds (both modes), entries 4-7 feed the
// mode-1 strip fold.
inline constexpr std::array<uint8_t, 8> kFrameAuthCodeTable = {5, 3, 6, 1, 2, 7, 4, 6};

inline constexpr uint32_t kFrameAuthModeZeroConstant = 0x9E3779B9u;
inline constexpr uint32_t kFrameAuthModeOneConstant = 0x7F4A7C15u;

// Mode-1 register word: register index, bits taken from its low end, and
// their position in the word.
struct ModeOneField {
    uint8_t index;
    uint8_t bits;
    uint8_t shift;
};
inline constexpr std::array<ModeOneField, 9> kModeOneFields = {{
    {8, 4, 0}, {9, 4, 4}, {10, 4, 8}, {12, 4, 12}, {16, 4, 16},
    {17, 4, 20}, {18, 4, 24}, {21, 2, 28}, {22, 2, 30},
}};

// Guard word of the raw register requests between the API and the sensor manager.
inline constexpr uint32_t kCommandGuard = 0x5EC7A11Du;

}  // namespace qvlink
