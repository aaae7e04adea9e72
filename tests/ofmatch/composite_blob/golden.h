#pragma once
// A two-view stored template assembled byte by byte from the layout tables,
// independently of the writer, with the offsets the hostile tests change.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace golden {

struct Blob {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> rawMap;  // view 1's 32 x 32 map, stored raw
    std::vector<uint8_t> patch;   // view 1's landmark patch
    size_t vertex0;               // vertex entries (flag byte)
    size_t edge0;
    size_t view0;
    size_t view1;
    size_t pair0;
};

Blob Build();

}  // namespace golden
