#pragma once
// Sizes of the stored composite template's entries.
#include <cstdint>

namespace ofm {

constexpr int32_t kTransactionIdStored = 17;  // the first 17 bytes of the 20-byte field
constexpr int32_t kVertexEntryBound = 2;
constexpr int32_t kEdgeEntryBound = 3;
constexpr int32_t kViewEntryOverhead = 24;    // flag, 0, id, L, M, C, R: 25 bytes, with the map's 2 counted in the blob
constexpr int32_t kPairEntryBound = 20;       // 18 bytes used
constexpr int32_t kLandmarkCountOffset = 6;   // u16 count inside a LandmarkBlock (little-endian)
constexpr uint8_t kPresent = 1;

}  // namespace ofm
