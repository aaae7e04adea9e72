#pragma once
// Capture files from frames a board streamed, for the capture-file simulator
// transport to replay: "<dir>\QVSimHistogram<n>" holds the histogram bytes a
// histogram block begins with (its 0xDE marker and the bins), and
// "<dir>\QVSimImage<n>" the image packets an image block begins with (each
// with its marker), without the trailer and register set that follow.
// Directories are in Windows form and pass through the platform's path mapper.
#include <cstdint>
#include <span>
#include <string>

#include "emu/board_family.h"

namespace emu {

class CaptureWriter {
public:
    CaptureWriter(const BoardFamily& family, std::u16string directory);

    // Bytes of each capture of the family.
    std::size_t histogramBytes() const;
    std::size_t imageBytes() const;

    // `block` is a whole block as the host read it. False when it does not
    // begin with a frame of that kind or the file cannot be written.
    bool WriteHistogram(uint32_t number, std::span<const uint8_t> block) const;
    bool WriteImage(uint32_t number, std::span<const uint8_t> block) const;

private:
    bool WriteFile(const char16_t* stem, uint32_t number, std::span<const uint8_t> bytes) const;

    const BoardFamily& family_;
    std::u16string directory_;
};

}  // namespace emu
