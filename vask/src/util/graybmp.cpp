#include "vask/graybmp.h"

#include <cstdio>
#include <cstring>

#include "vask/vask.h"

namespace {

constexpr int32_t kInfoHeaderSize = 40;
constexpr int32_t kFileHeaderSize = 14;
constexpr int32_t kMaxSide = 65535;

void putU16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void putU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Bitmap rows are stored a multiple of 4 bytes long.
uint32_t paddedRow(uint32_t width) { return (width + 3u) & ~3u; }

bool writeAll(std::FILE* f, const uint8_t* data, size_t size) {
    return size == 0 || std::fwrite(data, 1, size, f) == size;
}

bool writeFile(std::FILE* f, const uint8_t* info, const uint8_t* pixels, uint32_t width, uint32_t height) {
    const uint32_t stride = paddedRow(width);
    uint8_t header[kFileHeaderSize] = {'B', 'M'};
    putU32(header + 2, stride * height + kGrayBmpPixelOffset);
    putU32(header + 6, 0);
    putU32(header + 10, kGrayBmpPixelOffset);
    if (!writeAll(f, header, sizeof header) || !writeAll(f, info, kGrayBmpInfoSize)) return false;
    const uint8_t zeros[4] = {0, 0, 0, 0};
    for (uint32_t row = 0; row < height; ++row) {
        if (!writeAll(f, pixels + static_cast<size_t>(row) * width, width)) return false;
        if (!writeAll(f, zeros, stride - width)) return false;
    }
    return std::fflush(f) == 0;
}

}  // namespace

uint8_t* NewGrayBmpHeader(uint16_t width, uint16_t height) {
    auto* info = static_cast<uint8_t*>(vask_malloc(kGrayBmpInfoSize));
    if (info == nullptr) return nullptr;
    std::memset(info, 0, kGrayBmpInfoSize);
    putU32(info + 0, kInfoHeaderSize);
    putU32(info + 4, width);
    putU32(info + 8, height);
    putU16(info + 12, 1);  // planes
    putU16(info + 14, 8);  // bits per pixel
    putU32(info + 16, 0);  // no compression
    putU32(info + 20, paddedRow(width) * height);
    for (int i = 0; i < 256; ++i) {
        uint8_t* entry = info + kInfoHeaderSize + 4 * i;
        entry[0] = entry[1] = entry[2] = static_cast<uint8_t>(i);
        entry[3] = 0;
    }
    return info;
}

int32_t WriteGrayBmp(const char* path, const uint8_t* pixels, int32_t width, int32_t height) {
    if (path == nullptr || width < 0 || height < 0 || width > kMaxSide || height > kMaxSide) return -1;
    if (pixels == nullptr && width > 0 && height > 0) return -1;
    uint8_t* info = NewGrayBmpHeader(static_cast<uint16_t>(width), static_cast<uint16_t>(height));
    if (info == nullptr) return -1;

    // Written beside the target and renamed over it, so a failed write never
    // leaves a truncated file in place of an earlier one.
    const size_t length = std::strlen(path);
    auto* temporary = static_cast<char*>(vask_malloc(length + 5));
    if (temporary == nullptr) {
        vask_free(info);
        return -1;
    }
    std::memcpy(temporary, path, length);
    std::memcpy(temporary + length, ".tmp", 5);
    std::FILE* f = std::fopen(temporary, "wb");
    bool ok = f != nullptr;
    if (ok) {
        ok = writeFile(f, info, pixels, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
        ok = std::fclose(f) == 0 && ok;
    }
    vask_free(info);
    if (ok) ok = std::rename(temporary, path) == 0;
    if (!ok && f != nullptr) std::remove(temporary);
    vask_free(temporary);
    return ok ? 0 : -1;
}
