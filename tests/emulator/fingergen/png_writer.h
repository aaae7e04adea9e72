#pragma once
// A minimal PNG encoder for 8-bit grey pictures that tests leave for people
// to look at: stored (uncompressed) deflate blocks, so it needs no zlib.

#include <cstdint>
#include <string>
#include <vector>

namespace fingergen_test {

std::vector<std::uint8_t> encodePng(const std::vector<std::uint8_t>& grey, int width, int height);
bool writePng(const std::string& path, const std::vector<std::uint8_t>& grey, int width, int height);

}  // namespace fingergen_test
