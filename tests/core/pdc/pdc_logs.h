#pragma once
// The lines of a scrambled data-collection log, unscrambled with a key
// object of the given key; none when the file is missing.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/krypto.h"

namespace pdctest {

inline std::vector<std::string> LogLines(const std::string& file, uint32_t keyId) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    CQVKrypto krypto;
    if (krypto.QVSetKey(&keyId) != QV_OK) return {};
    std::vector<std::string> lines;
    std::vector<char> line;
    for (char b : bytes) {
        line.push_back(b);
        if (b) continue;
        krypto.QVScrambleText(line.data());
        lines.emplace_back(line.data());
        line.clear();
    }
    return lines;
}

}  // namespace pdctest
