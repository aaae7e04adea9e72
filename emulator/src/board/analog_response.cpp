#include "emu/analog_response.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace emu {
namespace {

// The model's constants, chosen so that at the family's reset settings
// (strength 256, offset 0, references 20 and 12, frequency 4, phase 0, Z
// set) a pressed ridge lands just above reference high and the valleys well
// below reference low, so that the contact-area settings (strength 1024,
// offset 15, both references 3) show every pressed ridge dark on a white
// ground, and so that the foil check's first frame (frequency 1, strength
// 16, references 16 and 8) shows the ridges of skin but not through a foil.
constexpr double kNullFloor = -0.26;      // below no skin: at offset 0 some carrier stands
constexpr double kNullPerOffset = 0.0155; // contact nulled per offset step
constexpr double kSkinEdge = 0.05;        // contact over which the carrier rises from none
constexpr double kSensitivity = 0.1012;   // reference steps per unit of strength, coupling and contact
constexpr double kRail = 40.0;            // the amplifier's output limit, in reference steps
constexpr double kPhaseDepth = 0.5;       // signal lost half a phase turn from the best phase
constexpr double kZClear = 0.85;
// Finger conditions: the share of the gap to a full contact a damp finger
// fills, the contact a dry finger keeps at -1, and the contact below which a
// light finger loses touch at pressure 0.5.
constexpr double kDampFill = 0.6;
constexpr double kDryContact = 0.35;
constexpr double kLightLoss = 0.3;

class ConditionedSource final : public ImageSource {
public:
    ConditionedSource(std::shared_ptr<ImageSource> finger, FingerCondition condition)
        : finger_(std::move(finger)), condition_(condition) {}
    void Render(uint32_t impression, uint16_t rows, uint16_t columns, std::span<uint8_t> grey) override {
        finger_->Render(impression, rows, columns, grey);
        for (uint8_t& g : grey)
            g = uint8_t(std::lround(255.0 * (1.0 - ConditionedContact(1.0 - g / 255.0, condition_))));
    }
    bool BeginTouch(uint32_t impression) override { return finger_->BeginTouch(impression); }

private:
    std::shared_ptr<ImageSource> finger_;
    FingerCondition condition_;
};

}  // namespace

AnalogSettings ReadAnalogSettings(const AnalogChain& chain, std::span<const uint8_t> registers) {
    auto field = [&](const AnalogField& f) { return f.index < registers.size() ? f.Read(registers[f.index]) : uint8_t(0); };
    return {field(chain.drive),  field(chain.gain1),     field(chain.gain2), field(chain.offset), field(chain.refHigh),
            field(chain.refLow), field(chain.frequency), field(chain.phase), field(chain.z)};
}

AnalogSettings WorkingSettings(const BoardFamily& family) {
    AnalogSettings s = ReadAnalogSettings(family.analog, family.resetValues);
    s.frequency = family.analog.workingFrequency;
    s.phase = family.analog.bestPhase[s.frequency & 7];
    return s;
}

double SignalStrength(const AnalogChain& chain, const AnalogSettings& s) {
    return chain.gainFactor[s.gain1 & 3] * double(chain.driveFactor[s.drive & 3]) * chain.gainFactor[s.gain2 & 3] / 10.0;
}

double Coupling(const AnalogChain& chain, const AnalogSettings& s, Material material) {
    const double k = MaterialCoupling(material, s.frequency);
    const double turn = 2.0 * std::numbers::pi * (int(s.phase & 0x7F) - int(chain.bestPhase[s.frequency & 7])) / 128.0;
    const double phase = 1.0 - kPhaseDepth * (1.0 - std::cos(turn)) / 2.0;
    return k * phase * (s.z ? 1.0 : kZClear);
}

AnalogResponse::AnalogResponse(const AnalogChain& chain, const AnalogSettings& s, uint8_t pixelBits,
                               Material material) {
    const int top = (1 << pixelBits) - 1;
    // An offset voltage nulls as much at its reset code as a carrier null of
    // that code does, and less for every code above it.
    const double null = chain.offsetIsVoltage ? kNullFloor + kNullPerOffset * (2.0 * chain.resetOffset - s.offset)
                                              : kNullFloor + kNullPerOffset * s.offset;
    const double slope = kSensitivity * chain.sensitivity * SignalStrength(chain, s) * Coupling(chain, s, material) / kRail;
    const double low = s.refLow, span = double(s.refHigh) - double(s.refLow);
    for (int grey = 0; grey < 256; ++grey) {
        const double contact = 1.0 - grey / 255.0;
        const double carrier = std::min(1.0, contact / kSkinEdge);
        const double v = kRail * std::tanh(slope * (contact - carrier * null));
        int code;
        if (span <= 0)
            code = v > low ? top : 0;
        else
            code = std::clamp(int(std::floor((top + 1) * (v - low) / span)), 0, top);
        codes_[std::size_t(grey)] = uint8_t(code);
    }
}

void AnalogResponse::Apply(std::span<const uint8_t> grey, std::span<uint8_t> codes) const {
    const std::size_t n = std::min(grey.size(), codes.size());
    for (std::size_t i = 0; i < n; ++i) codes[i] = codes_[grey[i]];
}

double ConditionedContact(double contact, const FingerCondition& c) {
    if (contact <= 0) return 0.0;
    const double pressure = std::clamp(c.pressure, 0.5, 1.0);
    const double lost = kLightLoss * (1.0 - pressure) * 2.0;
    if (contact <= lost) return 0.0;
    double x = (contact - lost) / (1.0 - lost);
    const double moisture = std::clamp(c.moisture, -1.0, 1.0);
    if (moisture > 0) x += moisture * kDampFill * (1.0 - x);
    if (moisture < 0) x *= 1.0 + moisture * (1.0 - kDryContact);
    return std::clamp(x, 0.0, 1.0);
}

std::shared_ptr<ImageSource> WithCondition(std::shared_ptr<ImageSource> finger, FingerCondition condition) {
    return std::make_shared<ConditionedSource>(std::move(finger), condition);
}

}  // namespace emu
