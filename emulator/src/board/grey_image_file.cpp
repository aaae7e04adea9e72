#include "emu/grey_image_file.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace emu {
namespace {

// A PGM header with its comments, or a BMP header with its palette, fits in
// this much; the pixels are read apart from it.
constexpr std::size_t kHeadBytes = 64 * 1024;

template <typename T>
std::optional<T> Fail(std::string* why, std::string message) {
    if (why) *why = std::move(message);
    return std::nullopt;
}

std::string SizeText(uint64_t width, uint64_t height) { return std::to_string(width) + " x " + std::to_string(height); }

std::optional<GreyImageLayout> CheckSide(GreyImageLayout layout, uint64_t width, uint64_t height, std::string* why) {
    if (width == 0 || height == 0) return Fail<GreyImageLayout>(why, "the image is empty (" + SizeText(width, height) + ")");
    if (width > kMaxImageSide || height > kMaxImageSide)
        return Fail<GreyImageLayout>(why, "the image is " + SizeText(width, height) + ", larger than " +
                                              SizeText(kMaxImageSide, kMaxImageSide));
    layout.width = uint32_t(width);
    layout.height = uint32_t(height);
    return layout;
}

// The netpbm header: fields apart by white space, comments from '#' to the
// end of the line, one white space character before the pixels.
class PgmHeader {
public:
    explicit PgmHeader(std::span<const uint8_t> head) : head_(head) {}

    // A decimal field of at most 9 digits, so it never overflows.
    std::optional<uint32_t> Field() {
        SkipSpaceAndComments();
        uint32_t value = 0;
        std::size_t digits = 0;
        while (at_ < head_.size() && head_[at_] >= '0' && head_[at_] <= '9') {
            if (++digits > 9) return std::nullopt;
            value = value * 10 + uint32_t(head_[at_++] - '0');
        }
        if (digits == 0) return std::nullopt;
        return value;
    }
    // The single white space character that ends the header.
    bool End() {
        if (at_ >= head_.size() || !IsSpace(head_[at_])) return false;
        ++at_;
        return true;
    }
    std::size_t offset() const { return at_; }

private:
    static bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
    void SkipSpaceAndComments() {
        while (at_ < head_.size()) {
            if (IsSpace(head_[at_])) {
                ++at_;
            } else if (head_[at_] == '#') {
                while (at_ < head_.size() && head_[at_] != '\n' && head_[at_] != '\r') ++at_;
            } else {
                return;
            }
        }
    }

    std::span<const uint8_t> head_;
    std::size_t at_ = 2;  // past the magic
};

std::optional<GreyImageLayout> PgmLayout(std::span<const uint8_t> head, std::string* why) {
    PgmHeader header(head);
    const auto width = header.Field();
    const auto height = header.Field();
    const auto maxval = header.Field();
    if (!width || !height || !maxval || !header.End())
        return Fail<GreyImageLayout>(why, head.size() >= kHeadBytes ? "the PGM header is too long"
                                                                     : "the PGM header is damaged or cut short");
    if (*maxval != 255)
        return Fail<GreyImageLayout>(why, "the PGM has " + std::string(*maxval > 255 ? "16-bit" : "fewer than 8-bit") +
                                              " pixels (maxval " + std::to_string(*maxval) + "); only 8-bit grey is shown");
    GreyImageLayout layout;
    layout.pixelsAt = header.offset();
    layout.stride = *width;
    return CheckSide(std::move(layout), *width, *height, why);
}

uint32_t U16(std::span<const uint8_t> b, std::size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8; }
uint32_t U32(std::span<const uint8_t> b, std::size_t at) { return U16(b, at) | U16(b, at + 2) << 16; }

std::optional<GreyImageLayout> BmpLayout(std::span<const uint8_t> head, std::string* why) {
    constexpr std::size_t kFileHeader = 14, kInfoHeader = 40;
    if (head.size() < kFileHeader + kInfoHeader) return Fail<GreyImageLayout>(why, "the BMP header is cut short");
    const uint32_t pixelsAt = U32(head, 10);
    const uint32_t infoSize = U32(head, 14);
    if (infoSize < kInfoHeader || infoSize > 1024)
        return Fail<GreyImageLayout>(why, "the BMP has an unknown header of " + std::to_string(infoSize) + " bytes");
    const int32_t width = int32_t(U32(head, 18)), height = int32_t(U32(head, 22));
    const uint32_t planes = U16(head, 26), bits = U16(head, 28), compression = U32(head, 30);
    uint32_t colours = U32(head, 46);
    if (bits != 8)
        return Fail<GreyImageLayout>(why, "the BMP has " + std::to_string(bits) + "-bit pixels; only 8-bit grey is shown");
    if (planes != 1 || compression != 0)
        return Fail<GreyImageLayout>(why, "the BMP is compressed or has " + std::to_string(planes) +
                                              " planes; only uncompressed single-plane images are shown");
    if (width <= 0 || height == 0 || height == INT32_MIN)
        return Fail<GreyImageLayout>(why, "the BMP's size " + std::to_string(width) + " x " + std::to_string(height) +
                                              " is not an image");
    const uint64_t rows = height < 0 ? uint64_t(-int64_t(height)) : uint64_t(height);
    auto layout = CheckSide(GreyImageLayout{}, uint64_t(width), rows, why);
    if (!layout) return std::nullopt;

    if (colours == 0) colours = 256;
    if (colours > 256)
        return Fail<GreyImageLayout>(why, "the BMP's palette has " + std::to_string(colours) + " colours, more than 256");
    const std::size_t paletteAt = kFileHeader + infoSize, paletteEnd = paletteAt + 4 * std::size_t(colours);
    if (paletteEnd > head.size()) return Fail<GreyImageLayout>(why, "the BMP's palette is cut short");
    if (pixelsAt < paletteEnd)
        return Fail<GreyImageLayout>(why, "the BMP's pixels start at " + std::to_string(pixelsAt) +
                                              ", inside its header and palette");
    for (std::size_t i = paletteAt; i < paletteEnd; i += 4) {
        if (head[i] != head[i + 1] || head[i] != head[i + 2])
            return Fail<GreyImageLayout>(why, "the BMP's palette has colours; only grey images are shown");
        layout->palette.push_back(head[i]);
    }
    layout->pixelsAt = pixelsAt;
    layout->stride = (layout->width + 3u) & ~3u;
    layout->bottomUp = height > 0;
    return layout;
}

}  // namespace

std::optional<GreyImageLayout> ReadGreyImageLayout(std::span<const uint8_t> head, std::string* why) {
    if (head.size() >= 2 && head[0] == 'P' && head[1] == '5') return PgmLayout(head, why);
    if (head.size() >= 2 && head[0] == 'B' && head[1] == 'M') return BmpLayout(head, why);
    if (head.size() >= 2 && head[0] == 'P' && head[1] >= '1' && head[1] <= '7')
        return Fail<GreyImageLayout>(why, "the netpbm file is not a binary grey map (P5)");
    return Fail<GreyImageLayout>(why, "not a PGM (P5) or BMP image");
}

std::optional<GreyImage> ReadGreyImagePixels(const GreyImageLayout& layout, std::span<const uint8_t> stored,
                                             std::string* why) {
    // The last row needs no padding after it.
    const uint64_t needed = uint64_t(layout.stride) * (layout.height - 1) + layout.width;
    if (layout.width == 0 || layout.height == 0 || layout.stride < layout.width || stored.size() < needed)
        return Fail<GreyImage>(why, "the pixels are cut short: " + std::to_string(stored.size()) + " of " +
                                        std::to_string(needed) + " bytes");
    GreyImage image;
    image.width = layout.width;
    image.height = layout.height;
    image.pixels.resize(std::size_t(layout.width) * layout.height);
    for (uint32_t r = 0; r < layout.height; ++r) {
        const uint32_t storedRow = layout.bottomUp ? layout.height - 1 - r : r;
        const uint8_t* from = stored.data() + std::size_t(storedRow) * layout.stride;
        uint8_t* to = image.pixels.data() + std::size_t(r) * layout.width;
        if (layout.palette.empty()) {
            std::copy_n(from, layout.width, to);
            continue;
        }
        for (uint32_t c = 0; c < layout.width; ++c) {
            if (from[c] >= layout.palette.size())
                return Fail<GreyImage>(why, "a pixel uses colour " + std::to_string(from[c]) + ", beyond the palette's " +
                                                std::to_string(layout.palette.size()));
            to[c] = layout.palette[from[c]];
        }
    }
    return image;
}

// One way through a file for both readers: its head, then no more of its
// pixels than it holds, whatever its header claims. `read` gives up to
// `length` bytes at `offset`, fewer at the end of the file.
template <typename Read>
std::optional<GreyImage> ReadGreyImage(uint64_t fileSize, Read&& read, std::string* why) {
    const auto layout = ReadGreyImageLayout(read(0, std::size_t(std::min<uint64_t>(fileSize, kHeadBytes))), why);
    if (!layout) return std::nullopt;
    if (layout->pixelsAt > fileSize)
        return Fail<GreyImage>(why, "the pixels start at " + std::to_string(layout->pixelsAt) + ", past the end of the file");
    const auto stored = read(layout->pixelsAt, std::size_t(std::min(layout->end(), fileSize) - layout->pixelsAt));
    return ReadGreyImagePixels(*layout, stored, why);
}

std::optional<GreyImage> DecodeGreyImage(std::span<const uint8_t> file, std::string* why) {
    return ReadGreyImage(file.size(), [&](uint64_t offset, std::size_t length) {
        return file.subspan(std::size_t(offset), length);
    }, why);
}

std::optional<GreyImage> ReadGreyImageFile(const std::string& path, std::string* why) {
    std::error_code ec;
    // A pipe or a device could block the reader or never end.
    if (!std::filesystem::exists(path, ec)) return Fail<GreyImage>(why, "no such file");
    if (!std::filesystem::is_regular_file(path, ec)) return Fail<GreyImage>(why, "not a regular file");
    const uint64_t size = std::filesystem::file_size(path, ec);
    std::ifstream in(path, std::ios::binary);
    if (ec || !in) return Fail<GreyImage>(why, "cannot be opened");
    std::vector<uint8_t> bytes;
    return ReadGreyImage(size, [&](uint64_t offset, std::size_t length) {
        bytes.resize(length);
        in.clear();
        in.seekg(std::streamoff(offset));
        in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(length));
        bytes.resize(std::size_t(std::max<std::streamsize>(in.gcount(), 0)));
        return std::span<const uint8_t>(bytes);
    }, why);
}

}  // namespace emu
