#include "apps/common/grey_bmp.h"

#include <cstdio>
#include <cstring>

#include "plat/path.h"

namespace apps {
namespace {

constexpr int kFileHeaderBytes = 14, kInfoHeaderBytes = 40, kPaletteBytes = 1024;
constexpr int kPixelOffset = kFileHeaderBytes + kInfoHeaderBytes + kPaletteBytes;  // 1078

void Put16(std::vector<uint8_t>& out, std::size_t at, uint16_t v) {
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
}

void Put32(std::vector<uint8_t>& out, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
}

}  // namespace

std::vector<uint8_t> greyBmpFile(const uint8_t* pixels, int width, int height) {
    const std::size_t stride = (std::size_t(width) + 3) / 4 * 4;
    const uint32_t imageBytes = uint32_t(stride * std::size_t(height));
    std::vector<uint8_t> out(kPixelOffset + imageBytes, 0);
    out[0] = 'B';
    out[1] = 'M';
    Put32(out, 2, kPixelOffset + imageBytes);
    Put32(out, 10, kPixelOffset);
    Put32(out, 14, kInfoHeaderBytes);
    Put32(out, 18, uint32_t(width));
    Put32(out, 22, uint32_t(height));
    Put16(out, 26, 1);
    Put16(out, 28, 8);
    Put32(out, 34, imageBytes);
    for (int i = 0; i < 256; ++i) {
        uint8_t* entry = &out[kFileHeaderBytes + kInfoHeaderBytes + 4 * i];
        entry[0] = entry[1] = entry[2] = uint8_t(i);
    }
    for (int row = 0; row < height; ++row)
        std::memcpy(&out[kPixelOffset + std::size_t(height - 1 - row) * stride], pixels + std::size_t(row) * width,
                    std::size_t(width));
    return out;
}

std::string nativePath(const QString& path) {
    plat::MappedPath mapped;
    if (!plat::mapPath(path.toStdU16String(), mapped)) return {};
    return mapped.native;
}

bool writeWholeFile(const QString& path, const std::vector<uint8_t>& bytes) {
    const std::string native = nativePath(path);
    std::FILE* out = native.empty() ? nullptr : std::fopen(native.c_str(), "wb");
    if (!out) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && written;
}

}  // namespace apps
