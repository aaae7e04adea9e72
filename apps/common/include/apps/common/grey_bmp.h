#pragma once
// 8-bit grey bitmap files as the programs save them: the 14-byte file
// header, the 40-byte information header, a grey palette (entry i = blue i,
// green i, red i, 0) and the rows, the bottom row first (a positive height).
#include <QString>
#include <cstdint>
#include <vector>

namespace apps {

// width x height pixels given top row first; rows are padded to 4 bytes.
std::vector<uint8_t> greyBmpFile(const uint8_t* pixels, int width, int height);

// Writes `bytes` to `path` (a Windows path as the stack maps it, or a native
// one), replacing a file of that name; false when it cannot be written whole.
bool writeWholeFile(const QString& path, const std::vector<uint8_t>& bytes);

// The native path of a Windows one (or of a native one), empty when it
// cannot be mapped.
std::string nativePath(const QString& path);

}  // namespace apps
