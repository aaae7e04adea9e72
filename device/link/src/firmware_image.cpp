#include "device/link/firmware_image.h"

#include <array>

namespace qvlink {
namespace {

// A placeholder program: reset vector jumps to a loop that idles the core.
constexpr std::array<uint8_t, kFirmwareImageBytes> MakeImage() {
    std::array<uint8_t, kFirmwareImageBytes> img{};
    for (auto& b : img) b = 0xFF;
    constexpr uint8_t program[] = {0x02, 0x00, 0x40,   // LJMP 0x0040
                                   0x32};              // RETI (unused vectors)
    for (std::size_t i = 0; i < sizeof program; ++i) img[i] = program[i];
    constexpr uint8_t idle[] = {0x75, 0x81, 0x60,      // MOV SP, #0x60
                                0x80, 0xFE};           // SJMP $
    for (std::size_t i = 0; i < sizeof idle; ++i) img[0x40 + i] = idle[i];
    return img;
}
constexpr std::array<uint8_t, kFirmwareImageBytes> kImage = MakeImage();
constexpr uint32_t kImageCrc = 0xD9E8497Du;

}  // namespace

std::span<const uint8_t, kFirmwareImageBytes> FirmwareImage() { return kImage; }
uint32_t FirmwareImageCrc() { return kImageCrc; }

bool IsFirmwareImage(std::span<const uint8_t> image) {
    return image.size() == kFirmwareImageBytes && Crc32Mpeg2(image) == kImageCrc;
}

uint32_t Crc32Mpeg2(std::span<const uint8_t> data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t b : data) {
        crc ^= uint32_t(b) << 24;
        for (int k = 0; k < 8; ++k) crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

}  // namespace qvlink
