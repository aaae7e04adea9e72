#pragma once
// Stored form of a composite template, big-endian throughout:
//
//   header (30 bytes): u32 total length, u32 version 3, u16 table mode,
//     u16 view blob size, u16 view slots, then u16 slots and u16 capacity of
//     the vertex, edge, view and pair-record arrays;
//   one entry per slot of each array in that order, each starting with a u8
//   presence flag (an empty slot is that byte alone):
//     vertex: u8 first edge (high nibble) and last edge (low nibble);
//     edge:   u8 view a / view b, u8 next of a / next of b;
//     view:   u8 0, 17 bytes of the transaction id, u16 packed map length L,
//             u16 landmark length M, u8 columns, u8 rows, L bytes of the
//             packed map, M bytes of the LandmarkBlock's used part;
//     pair:   u16 rotation, dx, dy, u8 rotation tolerance, u8 x / y
//             tolerance, u16 score (low 16 bits), u16 reference area, probe
//             area, overlap, u8 view a / view b.
// A nibble holds 0..14, and 15 stands for none (-1).
#include <cstddef>
#include <cstdint>

#include "ofmatch/composite.h"

constexpr uint32_t kCompositeBlobVersion = 3;
constexpr int32_t kCompositeHeaderSize = 30;
constexpr int32_t kCompositeContainerSize = 11000;  // buffer the adapter writes into

// 30 + 2 x vertices + 3 x edges + (view blob size + 24) x views + 20 x pairs.
int32_t CompositeTemplateMaxSize(const CompositeTemplate* t);

// 0 and the blob; -1 when the template or buffer is missing, the capacity is
// below the bound, a present view has no blob or one that does not parse, a
// landmark count exceeds 5, or an index or tolerance does not fit its field.
// A failed write leaves 0 in the length field when the buffer holds one.
int32_t WriteCompositeTemplate(const CompositeTemplate* t, uint8_t* buffer, size_t capacity);

// The length field when the version is 3, else 0.
uint32_t CompositeTemplateSize(const uint8_t* blob, size_t length);

// 0 and a new template (which also sets the configuration to the blob's
// table mode, 128 x 128, border 0, 500 dpi); -1 with nothing left allocated
// when the blob does not parse: a length field below 30 or beyond length,
// another version, a count, length or index outside what the bytes and the
// arrays hold, a view slot count outside 1..6, a map other than the
// configuration's, a landmark block that breaks its rules, or edge lists
// that do not match the edges.
int32_t ReadCompositeTemplate(const uint8_t* blob, size_t length, CompositeTemplate* t);

// A map packed by neighbour prediction. The cursor walks a buffer of
// capacity bytes.
struct MapCursor {
    uint8_t* bytes;
    size_t capacity;
    size_t position;
};

// mode 0 packs the columns x rows bytes of map at the cursor and returns the
// stored length L (L = columns x rows when packing would not save a byte,
// and then the map is stored raw). A nonzero mode is the stored length L of
// a map at the cursor: it is unpacked into map (a raw copy when L equals
// columns x rows). The cursor advances over what was written or read.
// Returns -1 when the buffer is too short, L exceeds the map or the packed
// stream does not decode to exactly the map in L bytes (cursor unmoved).
int32_t PackOrientationMap(uint8_t* map, MapCursor* cursor, int32_t mode, int32_t rows, int32_t columns);
