#pragma once
// What the Corvane and Dellmar chips share beyond their descriptions: the
// command bits, the detect-pulse register and its read-back quirk.
#include <cstdint>
#include <span>

#include "chip_writes.h"
#include "device/chips/base_chip.h"
#include "plat/clock.h"

namespace qvcorvane {

inline constexpr uint8_t kCommandRegister = 0x80;
inline constexpr uint8_t kControlRegister = 0x81;
inline constexpr uint8_t kOpsResetBit = 0x02;
inline constexpr uint8_t kReadRequestBit = 0x01;
inline constexpr uint8_t kOneShotBit = 0x08;
inline constexpr uint8_t kDetectPulseRegister = 0x80 | 16;
inline constexpr uint8_t kDetectPulseBit = 0x01;
inline constexpr uint8_t kThresholdRegister = 0x80 | 25;
inline constexpr uint8_t kLedIndex = 7;
inline constexpr uint32_t kDetectPulseMs = 100;

using chipwrites::InOrder;

// A chip caught with its detect pulse raised reports it in the register
// set; what is kept is the register without the pulse.
inline void DropDetectPulse(std::span<uint8_t> block) {
    const std::size_t at = 2 * std::size_t(kDetectPulseRegister & 0x7F) + 1;
    if (at < block.size() && (block[at] & kDetectPulseBit) != 0) block[at] &= 0x3E;
}

inline QVStatus PulseDetect(CQVBaseFingerprintChip& chip) {
    if ((chip.GetValue(kDetectPulseRegister) & kDetectPulseBit) == 0) {
        if (QVStatus status = chip.SetBits(kDetectPulseRegister, kDetectPulseBit); status != QV_OK) return status;
    }
    plat::sleepMs(kDetectPulseMs);
    return chip.ClearBits(kDetectPulseRegister, kDetectPulseBit);
}

}  // namespace qvcorvane
