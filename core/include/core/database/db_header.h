#pragma once
// The database header: the 144-byte root area of a database heap and the
// first 144 bytes of its file. Little-endian and fixed; the list roots hold
// offsets, never pointers, so the image is valid wherever it is mapped.
#include <cstddef>
#include <cstdint>

#include "core/heap/sharedlist.h"

inline constexpr uint32_t kQVDatabaseHeaderSize = 144;
inline constexpr uint16_t kQVDatabaseVersion = 0x0201;
inline constexpr uint16_t kQVDatabaseMarker = 0x6D6D;

struct QVDatabaseHeader {
    uint32_t headerSize;  // 144
    uint16_t version;     // 0x0201
    uint16_t marker;      // 0x6D6D
    uint16_t zero1;
    uint16_t zero2;
    uint32_t keyId;
    uint32_t headerCrc;
    uint32_t imageCrc;
    uint32_t heapSize;    // total size of the heap in memory
    uint32_t usedLength;  // of the image in the file
    QVSharedListRoot users;
    QVSharedListRoot authentication;
    QVSharedListRoot unusedLists[4];
    uint32_t changeCounter;
    uint8_t reserved[60];
};
static_assert(sizeof(QVDatabaseHeader) == kQVDatabaseHeaderSize);
static_assert(offsetof(QVDatabaseHeader, keyId) == 12 && offsetof(QVDatabaseHeader, heapSize) == 24 &&
              offsetof(QVDatabaseHeader, users) == 32 && offsetof(QVDatabaseHeader, authentication) == 40 &&
              offsetof(QVDatabaseHeader, changeCounter) == 80);

// A fresh header for a heap of `heapSize` bytes.
inline QVDatabaseHeader QVInitHeader(uint32_t heapSize) {
    QVDatabaseHeader header{};
    header.headerSize = kQVDatabaseHeaderSize;
    header.version = kQVDatabaseVersion;
    header.marker = kQVDatabaseMarker;
    header.heapSize = heapSize;
    return header;
}
