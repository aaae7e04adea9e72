#pragma once
// The analog chain between the finger and the pixel codes.
//
// Each pixel's contact x (0 no skin, 1 a ridge pressed flat; from the image
// source's grey as 1 - grey / 255) passes, in order:
//   carrier null   d = x - (kNullFloor + kNullPerOffset * offset)
//   amplifier      v = kRail * tanh(kSensitivity * S * d / kRail)
//   A/D converter  code = floor(levels * (v - refLow) / (refHigh - refLow)),
//                  kept within 0 .. levels - 1 (refHigh at or below refLow:
//                  a comparator, v at or above refLow gives the top code)
// with the signal strength S = gain factor(gain 1) * drive factor(drive) *
// gain factor(gain 2) / 10, and v and the references in reference steps.
//
// What gain control expects of the chip follows from it: more strength moves
// contact pixels towards the dark codes in proportion (so references scaled
// with the strength keep the image), more offset nulls more of the carrier
// and brightens, a lower reference high darkens the dark tail and a higher
// reference low whitens the bright tail. No skin stays white at any setting.
#include <array>
#include <cstdint>
#include <span>

#include "emu/board_family.h"

namespace emu {

// The analog settings as the register file holds them now.
struct AnalogSettings {
    uint8_t drive = 0, gain1 = 0, gain2 = 0, offset = 0, refHigh = 0, refLow = 0;
    bool operator==(const AnalogSettings&) const = default;
};

AnalogSettings ReadAnalogSettings(const AnalogChain& chain, std::span<const uint8_t> registers);

// Signal strength S of the settings (the gain control's own measure).
double SignalStrength(const AnalogChain& chain, const AnalogSettings& settings);

// Grey to code for one set of settings: built once per setting, applied to
// every pixel of a frame.
class AnalogResponse {
public:
    AnalogResponse(const AnalogChain& chain, const AnalogSettings& settings, uint8_t pixelBits);
    uint8_t Code(uint8_t grey) const { return codes_[grey]; }
    void Apply(std::span<const uint8_t> grey, std::span<uint8_t> codes) const;

private:
    std::array<uint8_t, 256> codes_{};
};

}  // namespace emu
