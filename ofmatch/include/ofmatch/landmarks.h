#pragma once
// Landmarks: up to five small ternary image patches taken where the
// orientation field curves most unusually (around cores and deltas), kept
// beside the orientation map so that a match can look for them again.
#include <cstdint>

#include "ofmatch/image.h"
#include "ofmatch/orientation.h"

constexpr int32_t kPatchSide = 20;
constexpr int32_t kPatchPixels = 308;     // the disc inside the 20 x 20 square
constexpr int32_t kPackedPatchSize = 62;  // five base-3 digits a byte, three in the last
constexpr int32_t kLandmarkRecordSize = 66;
constexpr int32_t kLandmarkHeaderSize = 10;

// One landmark: the patch centre in image pixels, the foreground blocks of
// the 5 x 5 block square whose top-left block is the chosen block, the
// quality percent and the packed disc patch.
struct LandmarkRecord {
    uint8_t x;
    uint8_t y;
    uint8_t cover;
    uint8_t quality;
    uint8_t patch[kPackedPatchSize];
};
static_assert(sizeof(LandmarkRecord) == kLandmarkRecordSize);

// The landmarks of one view, as the 340-byte block of a ViewFeatureBlob
// holds them (see blobs.h for the byte form). An empty block has count 0
// and used size 10; records from count on are zero.
struct LandmarkBlock {
    int32_t usedSize;  // count x 66 + 10
    int16_t patchSize; // 20
    uint16_t count;    // 0..5
    int16_t capacity;  // 5
    LandmarkRecord records[5];
};

// An empty, valid block.
void ClearLandmarkBlock(LandmarkBlock* block);

// Disc patch codec. Pixels are the 20 x 20 square row by row; only the 308
// pixels of the disc are coded: 0 -> digit 0, 255 -> 1, others -> 2.
// Decoding gives 0, 255 and 128, and leaves the corners outside the disc 128.
void EncodePatch(const uint8_t pixels[kPatchSide * kPatchSide], uint8_t packed[kPackedPatchSize]);
void DecodePatch(const uint8_t packed[kPackedPatchSize], uint8_t pixels[kPatchSide * kPatchSide]);
// 1 when every byte decodes to digits 0..2 (at most 242, the last at most 26).
int32_t PackedPatchValid(const uint8_t packed[kPackedPatchSize]);
// First and last column of row i of the disc.
int32_t PatchRowInset(int32_t row);

// The preprocessing that both the stored and the searched patches go
// through: smoothing along the ridges of the map, then a contrast stretch
// over the central window x window pixels. Returns 0, or -128 when the map
// does not tile the image's inner area.
int32_t SmoothAlongRidges(const MatcherImage* source, const OrientationMap* map, MatcherImage* destination);
// lo is the first level below loMax past a quarter of the window, hi the
// first level above hiMin past three quarters; every pixel inside the
// border is stretched from lo..hi onto 0..255 (clamped).
void StretchContrast(MatcherImage* image, int32_t window, int32_t loMax, int32_t hiMin);

// Chooses up to five landmarks on the map and cuts their patches from the
// preprocessed image. On failure the block is left empty: -127 when memory
// runs out, -128 when the map does not tile the image or a patch cannot be
// cut.
int32_t ExtractLandmarks(const MatcherImage* image, const OrientationMap* map, LandmarkBlock* block);
