#pragma once
// The template container: one buffer that packs one or more typed template
// items, the form that travels inside envelopes and that the database exports
// for one finger. The byte format (little-endian, items unaligned):
//   0   u16 container id 200
//   2   2 bytes, written as 0 and never read
//   4   u32 used length in bytes, header included
//   8   u16 item count
//   10  2 bytes, written as 0 and never read
//   12  items, each: u16 item type (a template type), 2 bytes written as 0,
//       u32 data length, the data
//
// A container loaded from outside is checked whole before it is taken: the
// used length lies within the bytes received and the size limit, and the
// items fill it exactly. Every container this object holds is therefore sound,
// and walking it never leaves its buffer.
//
// The limit is 11020 bytes: a container of the largest template, an M2
// composite template of 11000 bytes, with its item and container headers.
// Its envelope is the 11056 bytes that the operations manager reports as the
// size of an enrolled template.
#include <cstdint>
#include <memory>

#include "core/status.h"

inline constexpr uint16_t kQVTemplateBlobId = 200;
inline constexpr uint32_t kQVTemplateBlobHeaderSize = 12;
inline constexpr uint32_t kQVTemplateItemHeaderSize = 8;
inline constexpr uint32_t kQVTemplateBlobMaxSize = 11020;

class CQVTemplateBlob {
public:
    // An empty container without a buffer.
    CQVTemplateBlob() = default;
    // A copy of the container record in the `length` bytes at `record`: a
    // buffer of exactly its used length. A record that does not load leaves
    // the copy without a buffer.
    CQVTemplateBlob(const uint8_t* record, uint32_t length);
    CQVTemplateBlob(const CQVTemplateBlob&) = delete;
    CQVTemplateBlob& operator=(const CQVTemplateBlob&) = delete;

    // Makes an empty container with room for `itemCount` items of `dataSize`
    // bytes in all. Above the limit, or when the buffer cannot be had, the
    // container is left without a buffer (capacity and used length 0).
    void QVAllocate(uint32_t dataSize, uint32_t itemCount);
    // Takes a copy of the container record in the `length` bytes at `record`.
    // QV_FUNCTION_FAILED for a record that is not a sound container (nothing
    // changes); QV_OUT_OF_MEMORY when a larger buffer cannot be had (the
    // container is then empty, without a buffer).
    QVStatus QVLoad(const uint8_t* record, uint32_t length);
    // Appends one item. QV_FUNCTION_FAILED without room for it (or without
    // data for a non-empty item).
    QVStatus QVAppendItem(uint32_t dataLength, uint16_t itemType, const uint8_t* data);
    // The data of the item after the one whose data is at `previous`, or of
    // the first item when `previous` is null; null with a length of 0 after
    // the last item, or for a pointer that is no item's data.
    const uint8_t* QVNextItem(const uint8_t* previous, uint16_t* itemType, uint32_t* dataLength) const;

    // dataSize + itemCount * 8 + 12 (saturated, so that a hostile count can
    // never wrap into a small size).
    static uint32_t QVComputeSize(uint32_t dataSize, uint32_t itemCount);
    static uint32_t QVGetMaxSize() { return kQVTemplateBlobMaxSize; }

    uint32_t QVGetUsedLength() const { return m_used; }
    uint32_t QVGetCapacity() const { return m_capacity; }
    uint16_t QVGetItemCount() const;
    // The container record (its used length of bytes), or null.
    const uint8_t* QVGetBuffer() const { return m_buffer.get(); }

private:
    void Release();

    std::unique_ptr<uint8_t[]> m_buffer;
    uint32_t m_capacity = 0;
    uint32_t m_used = 0;
};

// Whether the `length` bytes at `record` hold a sound container record: the
// id, a used length of at least the header and at most `length` and the
// limit, and items that fill the used length exactly.
bool QVIsSoundTemplateBlob(const uint8_t* record, uint32_t length);
