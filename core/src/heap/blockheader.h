#pragma once
// The 12-byte block header and 16-byte control record of the offset heap, as
// they lie in memory: little-endian, 4-byte aligned at best, so every access
// goes through memcpy and never through a typed pointer into the image.
#include <bit>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little,
              "heap images are little-endian and read in place");

namespace heapimage {

enum BlockType : int16_t { kFree = 0, kUsed = 1, kControl = 2 };

struct BlockHeader {
    int32_t next;      // offset to the next block, 0 for the last, else == size
    int32_t size;      // header included
    int16_t type;      // BlockType
    int16_t checksum;  // 16-bit wrap-around sum of the five words before it
};
static_assert(sizeof(BlockHeader) == 12);
static_assert(offsetof(BlockHeader, type) == 8);
static_assert(offsetof(BlockHeader, checksum) == 10);

struct ControlRecord {
    uint32_t selfSize;  // always 16
    uint32_t totalSize;
    uint32_t rootSize;
    uint32_t freeBytes;  // sum of the free blocks' sizes, headers included
};
static_assert(sizeof(ControlRecord) == 16);

inline BlockHeader load(const uint8_t* at) {
    BlockHeader h;
    std::memcpy(&h, at, sizeof h);
    return h;
}

inline void store(uint8_t* at, const BlockHeader& h) { std::memcpy(at, &h, sizeof h); }

inline int16_t checksumOf(const uint8_t* at) {
    uint16_t sum = 0;
    for (int i = 0; i < 5; ++i) {
        uint16_t word;
        std::memcpy(&word, at + 2 * i, 2);
        sum = static_cast<uint16_t>(sum + word);
    }
    return static_cast<int16_t>(sum);
}

// Stores `h` with a freshly computed checksum.
inline void seal(uint8_t* at, BlockHeader h) {
    store(at, h);
    h.checksum = checksumOf(at);
    store(at, h);
}

inline ControlRecord loadControl(const uint8_t* at) {
    ControlRecord c;
    std::memcpy(&c, at, sizeof c);
    return c;
}

inline void storeControl(uint8_t* at, const ControlRecord& c) { std::memcpy(at, &c, sizeof c); }

}  // namespace heapimage
