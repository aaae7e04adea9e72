#pragma once
// Where the board's pixels come from. An image source renders one
// impression of a finger as 8-bit grey (255 white, the background outside
// the contact area white). The board renders a new impression at every
// touch and keeps it for the frames of that touch.
#include <cstdint>
#include <memory>
#include <span>

#include "emu/fingergen.h"

namespace emu {

class ImageSource {
public:
    virtual ~ImageSource() = default;
    // Fills `grey` (rows x columns, row by row). The same impression number
    // gives the same image; another number another placement of the same
    // finger. Called from the thread that places the finger or sets the
    // source, off the board's lock (a trigger renders only when the source
    // changed while the finger was being placed).
    virtual void Render(uint32_t impression, uint16_t rows, uint16_t columns, std::span<uint8_t> grey) = 0;
    // Touch `impression` begins with this source: a finger is placed, or the
    // source is set while one touches. False when the source has nothing
    // left to show; the sensor is then without a finger. Called before
    // Render, from the same threads.
    virtual bool BeginTouch(uint32_t /*impression*/) { return true; }
};

// A plain ridge pattern around a core inside an elliptical contact area,
// with grey levels spread so that about 30% of the contact pixels lie at
// each extreme and the rest in between, which lets gain control settle.
// Each impression moves and turns the pattern a little.
std::shared_ptr<ImageSource> MakeRidgePatternSource(uint32_t fingerId);

// Impressions of one synthetic finger from the fingerprint generator: the
// same finger id is the same finger on every board and every run, and each
// touch is a new impression of it, seen at `dpi` (250 or 500).
std::shared_ptr<ImageSource> MakeSyntheticFingerSource(uint32_t fingerId, uint16_t dpi);

// The impression such a source renders for `impression` on a window of
// `geometry`, with the generator's truth (where its core lies, if it shows one).
Impression SyntheticFingerImpression(uint32_t fingerId, uint32_t impression, SensorGeometry geometry);

}  // namespace emu
