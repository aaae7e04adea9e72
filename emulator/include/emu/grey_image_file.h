#pragma once
// Reading 8-bit grey image files: binary PGM (P5, maxval 255) and Windows
// BMP with 8 bits a pixel, no compression and a grey palette. The files come
// from outside, so every header field is checked against the bytes there
// are, and an image larger than kMaxImageSide on either side is refused from
// its header, before its pixels are read.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace emu {

inline constexpr uint32_t kMaxImageSide = 4096;

struct GreyImage {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;  // row by row from the top, 255 white
};

// Where an image's pixels lie in its file, as its header says.
struct GreyImageLayout {
    uint32_t width = 0, height = 0;
    uint64_t pixelsAt = 0;  // offset of the first stored row
    uint32_t stride = 0;    // bytes from one stored row to the next
    bool bottomUp = false;  // BMP rows are stored from the bottom unless the height is negative
    std::vector<uint8_t> palette;  // BMP: grey of each index in use; empty for PGM
    uint64_t end() const { return pixelsAt + uint64_t(stride) * height; }
};

// The layout from the first bytes of a file (the header and, for a BMP, its
// palette). Null with the reason when the header is not one this reader
// takes, when it asks for more than `head` holds, or when the image is
// larger than kMaxImageSide.
std::optional<GreyImageLayout> ReadGreyImageLayout(std::span<const uint8_t> head, std::string* why);

// The pixels of `layout` out of `stored` (the file's bytes from
// layout.pixelsAt on); null with the reason when they are cut short or use
// a palette index the file does not define.
std::optional<GreyImage> ReadGreyImagePixels(const GreyImageLayout& layout, std::span<const uint8_t> stored,
                                             std::string* why);

// A whole file held in memory.
std::optional<GreyImage> DecodeGreyImage(std::span<const uint8_t> file, std::string* why);

// Reads the header first and then only the pixels it describes.
std::optional<GreyImage> ReadGreyImageFile(const std::string& path, std::string* why);

}  // namespace emu
