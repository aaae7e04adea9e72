#include <algorithm>

#include "emu/fingergen.h"
#include "emu/image_source.h"

namespace emu {
namespace {

// One generator for every board of the process, so that a finger placed on
// two boards is the same finger and its master is grown only once.
constexpr uint64_t kFingerSeed = 0x4E52564B;

FingerGenerator& SharedGenerator() {
    static FingerGenerator generator(kFingerSeed);
    return generator;
}

class SyntheticFingerSource final : public ImageSource {
public:
    // The finger is grown when it is chosen, never when a frame is due.
    SyntheticFingerSource(uint32_t fingerId, uint16_t dpi) : finger_(fingerId), dpi_(dpi) {
        SharedGenerator().master(finger_);
    }

    void Render(uint32_t impression, uint16_t rows, uint16_t columns, std::span<uint8_t> grey) override {
        const Impression imp = SyntheticFingerImpression(finger_, impression, SensorGeometry{columns, rows, dpi_});
        // Where the finger does not touch there is no skin: white, whatever
        // grey the generator gives the background.
        const std::size_t n = std::min(grey.size(), imp.pixels.size());
        for (std::size_t i = 0; i < n; ++i) grey[i] = imp.truth.contactMask[i] ? imp.pixels[i] : 255;
    }

private:
    uint32_t finger_;
    uint16_t dpi_;
};

}  // namespace

Impression SyntheticFingerImpression(uint32_t fingerId, uint32_t impression, SensorGeometry geometry) {
    return SharedGenerator().impression(fingerId, impression, geometry, Placement::Aimed);
}

std::shared_ptr<ImageSource> MakeSyntheticFingerSource(uint32_t fingerId, uint16_t dpi) {
    return std::make_shared<SyntheticFingerSource>(fingerId, dpi);
}

}  // namespace emu
