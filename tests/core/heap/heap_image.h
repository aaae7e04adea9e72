#pragma once
// An independent reader of heap images for the tests: it knows the layout
// (12-byte headers from the root size on, a control block first) and checks
// every invariant of a sound heap without going through QLHeap.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace heaptest {

struct Block {
    uint32_t offset;  // from the base
    int32_t next;
    int32_t size;
    int16_t type;
    int16_t checksum;
};

inline Block readBlock(const uint8_t* base, uint32_t offset) {
    Block b{offset, 0, 0, 0, 0};
    std::memcpy(&b.next, base + offset, 4);
    std::memcpy(&b.size, base + offset + 4, 4);
    std::memcpy(&b.type, base + offset + 8, 2);
    std::memcpy(&b.checksum, base + offset + 10, 2);
    return b;
}

inline int16_t sumOfWords(const uint8_t* header) {
    uint16_t s = 0;
    for (int i = 0; i < 5; ++i) s = uint16_t(s + (header[2 * i] | header[2 * i + 1] << 8));
    return int16_t(s);
}

inline uint32_t readU32(const uint8_t* at) {
    uint32_t v;
    std::memcpy(&v, at, 4);
    return v;
}

// The chain of a heap of total size `total` with root size `root`; empty and
// `error` set when the chain breaks an invariant.
inline std::vector<Block> walk(const uint8_t* base, uint32_t total, uint32_t root, std::string& error) {
    std::vector<Block> blocks;
    uint32_t off = root;
    while (true) {
        if (off + 12 > total) { error = "header beyond the end at " + std::to_string(off); return {}; }
        Block b = readBlock(base, off);
        if (b.type < 0 || b.type > 2) { error = "bad type at " + std::to_string(off); return {}; }
        if (b.checksum != sumOfWords(base + off)) { error = "bad checksum at " + std::to_string(off); return {}; }
        if (b.size <= 12 || off + uint32_t(b.size) > total) { error = "bad size at " + std::to_string(off); return {}; }
        blocks.push_back(b);
        if (b.next == 0) {
            if (off + uint32_t(b.size) != total) { error = "last block short of the end"; return {}; }
            return blocks;
        }
        if (b.next != b.size) { error = "next differs from size at " + std::to_string(off); return {}; }
        off += uint32_t(b.next);
    }
}

inline uint32_t freeSum(const std::vector<Block>& blocks) {
    uint32_t s = 0;
    for (const Block& b : blocks) if (b.type == 0) s += uint32_t(b.size);
    return s;
}

}  // namespace heaptest
