#pragma once
// Writer of 8-bit grey images as Windows bitmap files.
//
// File: 14-byte file header ("BM", file size, 0, pixel offset 1078), the
// 1064-byte info block (BITMAPINFOHEADER and an identity grey palette), then
// the rows as the caller stores them, each padded with zeros to a multiple
// of 4 bytes. The height is positive, so a viewer shows the first stored
// row at the bottom.
#include <cstdint>

constexpr int32_t kGrayBmpInfoSize = 1064;
constexpr int32_t kGrayBmpPixelOffset = 1078;

// Allocates and fills the info block for a width x height image (as 16-bit
// values); null when the allocation fails. The caller frees it with vask_free().
uint8_t* NewGrayBmpHeader(uint16_t width, uint16_t height);

// Writes width x height pixel bytes (row after row, no padding in memory)
// as a bitmap file. The file replaces an existing one only once it is
// complete. Returns 0, or -1 (and no file written) when the size is outside
// 0..65535, the info block cannot be made or the file cannot be written.
int32_t WriteGrayBmp(const char* path, const uint8_t* pixels, int32_t width, int32_t height);
