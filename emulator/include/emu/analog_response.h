#pragma once
// The analog chain between the finger and the pixel codes.
//
// Each pixel's contact x (0 no skin, 1 a ridge pressed flat; from the image
// source's grey as 1 - grey / 255) passes, in order:
//   carrier null   d = x - w(x) * (kNullFloor + kNullPerOffset * offset),
//                  where w(x) = min(1, x / kSkinEdge): the carrier stands
//                  only where there is skin, so no skin gives no signal;
//                  on a chip whose offset is a voltage (no coarse adjust)
//                  its codes count the other way from the reset code:
//                  kNullFloor + kNullPerOffset * (2 * resetOffset - offset)
//   amplifier      v = kRail * tanh(kSensitivity * S * C * d / kRail)
//   A/D converter  code = floor(levels * (v - refLow) / (refHigh - refLow)),
//                  kept within 0 .. levels - 1 (refHigh at or below refLow:
//                  a comparator, v above refLow gives the top code)
// with the signal strength S = gain factor(gain 1) * drive factor(drive) *
// gain factor(gain 2) / 10, the coupling C of the material at the
// measurement frequency and phase, and v and the references in reference
// steps.
//
// The coupling C = K(material, frequency) * P(phase) * Z:
//   skin couples best at the low frequency codes and less at every step up
//   (K 10, 4.5, 2, 1, 0.6 for codes 1 to 5, 1 at the reset code 4);
//   a foil between finger and sensor couples weakly at every frequency, so
//   its white count hardly changes from frequency 1 to 5 where skin's grows;
//   P = 1 - kPhaseDepth * (1 - cos(2 pi (phase - best) / 128)) / 2 peaks at
//   the chip's best phase of the frequency (7-bit phase, circular);
//   Z clear takes a small step of gain off (Z set is the reset state).
//
// What gain control expects of the chip follows from it: more strength moves
// contact pixels towards the dark codes in proportion (so references scaled
// with the strength keep the image), more offset nulls more of the carrier
// and brightens (a higher offset voltage darkens), a lower reference high darkens the dark tail and a higher
// reference low whitens the bright tail, the phase search finds a peak. No
// skin stays white at any setting.
#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "emu/board_family.h"
#include "emu/finger_material.h"
#include "emu/image_source.h"

namespace emu {

// The analog settings as the register file holds them now.
struct AnalogSettings {
    uint8_t drive = 0, gain1 = 0, gain2 = 0, offset = 0, refHigh = 0, refLow = 0;
    uint8_t frequency = 4, phase = 20, z = 1;  // where the coupling is 1
    bool operator==(const AnalogSettings&) const = default;
};

AnalogSettings ReadAnalogSettings(const AnalogChain& chain, std::span<const uint8_t> registers);

// The family's reset settings at its working frequency and that
// frequency's best phase: where a host's gain control starts from.
AnalogSettings WorkingSettings(const BoardFamily& family);

// Signal strength S of the settings (the gain control's own measure).
double SignalStrength(const AnalogChain& chain, const AnalogSettings& settings);

// Coupling C of a material at the settings' frequency, phase and Z.
double Coupling(const AnalogChain& chain, const AnalogSettings& settings, Material material);

// Grey to code for one set of settings: built once per setting, applied to
// every pixel of a frame.
class AnalogResponse {
public:
    AnalogResponse(const AnalogChain& chain, const AnalogSettings& settings, uint8_t pixelBits,
                   Material material = Material::Skin);
    uint8_t Code(uint8_t grey) const { return codes_[grey]; }
    void Apply(std::span<const uint8_t> grey, std::span<uint8_t> codes) const;

private:
    std::array<uint8_t, 256> codes_{};
};

// The skin's condition, which sets how much of it the sensor sees: a damp
// finger fills its valleys (the contact rises, most where it was least, so
// the image darkens and loses contrast and settles at less strength, a low
// bulk impedance); a dry one touches less everywhere (more strength, a high
// impedance); a light one touches less and on a smaller area.
struct FingerCondition {
    double moisture = 0.0;  // -1 dry .. 0 normal .. +1 damp
    double pressure = 1.0;  // 0.5 light .. 1 normal
};

// A finger's contact (1 - grey / 255) under the condition; no skin stays no skin.
double ConditionedContact(double contact, const FingerCondition& condition);

// The impressions of `finger` as the sensor sees them under the condition.
std::shared_ptr<ImageSource> WithCondition(std::shared_ptr<ImageSource> finger, FingerCondition condition);

}  // namespace emu
