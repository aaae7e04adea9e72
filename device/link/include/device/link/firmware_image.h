#pragma once
// The firmware image downloaded into the 8051 core of the board that needs
// one at every open. The host refuses to send, and the board refuses to
// run, an image whose size or CRC differs from the one recorded here.
#include <cstddef>
#include <cstdint>
#include <span>

namespace qvlink {

inline constexpr std::size_t kFirmwareImageBytes = 330;

std::span<const uint8_t, kFirmwareImageBytes> FirmwareImage();
// CRC-32/MPEG-2 of the image, recorded beside it.
uint32_t FirmwareImageCrc();
// True for exactly the recorded image.
bool IsFirmwareImage(std::span<const uint8_t> image);

// CRC-32/MPEG-2: polynomial 0x04C11DB7, initial 0xFFFFFFFF, no reflection,
// no final exclusive or.
uint32_t Crc32Mpeg2(std::span<const uint8_t> data);

}  // namespace qvlink
