#pragma once
// 8-bit grey image files: Windows BMP (256-entry grey palette, rows stored
// bottom-up and padded to four bytes) and binary PGM.

#include <cstdint>
#include <string>
#include <vector>

namespace fingergen_tool {

std::vector<std::uint8_t> encodeBmp(const std::vector<std::uint8_t>& grey, int width, int height, int dpi);
std::vector<std::uint8_t> encodePgm(const std::vector<std::uint8_t>& grey, int width, int height);

// Written beside the target and renamed over it, so a reader never sees half a file.
bool writeFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace fingergen_tool
