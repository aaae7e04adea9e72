#include "image_files.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace fingergen_tool {

namespace {

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kPaletteSize = 256 * 4;

void putLe(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

std::vector<std::uint8_t> encodeBmp(const std::vector<std::uint8_t>& grey, int width, int height, int dpi) {
    const auto w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
    const std::uint32_t stride = (w + 3u) & ~3u;
    const std::uint32_t dataOffset = kFileHeaderSize + kInfoHeaderSize + kPaletteSize;
    const std::uint32_t imageSize = stride * h;
    const auto pixelsPerMetre = static_cast<std::uint32_t>(dpi / 0.0254 + 0.5);

    std::vector<std::uint8_t> out;
    out.reserve(dataOffset + imageSize);
    out.push_back('B');
    out.push_back('M');
    putLe(out, dataOffset + imageSize, 4);
    putLe(out, 0, 4);  // reserved
    putLe(out, dataOffset, 4);

    putLe(out, kInfoHeaderSize, 4);
    putLe(out, w, 4);
    putLe(out, h, 4);  // positive height: bottom-up rows
    putLe(out, 1, 2);  // planes
    putLe(out, 8, 2);  // bits per pixel
    putLe(out, 0, 4);  // BI_RGB
    putLe(out, imageSize, 4);
    putLe(out, pixelsPerMetre, 4);
    putLe(out, pixelsPerMetre, 4);
    putLe(out, 256, 4);  // colours used
    putLe(out, 0, 4);    // all important

    for (std::uint32_t i = 0; i < 256; ++i) putLe(out, i | (i << 8) | (i << 16), 4);  // B, G, R, 0

    for (std::uint32_t y = h; y-- > 0;) {
        const auto row = grey.begin() + static_cast<std::ptrdiff_t>(y * w);
        out.insert(out.end(), row, row + width);
        out.insert(out.end(), stride - w, 0);
    }
    return out;
}

std::vector<std::uint8_t> encodePgm(const std::vector<std::uint8_t>& grey, int width, int height) {
    const std::string header = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    std::vector<std::uint8_t> out(header.begin(), header.end());
    out.insert(out.end(), grey.begin(), grey.begin() + static_cast<std::ptrdiff_t>(width) * height);
    return out;
}

bool writeFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    const std::string temp = path + ".part";
    {
        std::ofstream f(temp, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        f.flush();
        if (!f) {
            std::error_code ignored;
            std::filesystem::remove(temp, ignored);
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    return !ec;
}

}  // namespace fingergen_tool
