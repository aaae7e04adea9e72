#pragma once
// Block orientation field: an 8-bit fingerprint image becomes an
// OrientationMap, one byte per 4 x 4-pixel block (0 background, 1..255 the
// ridge direction as a map angle).
//
// Work maps: for an image of width W and height H the block grid is W/4
// columns by H/4 rows; the border in blocks is bb = (border + 3)/4 and blocks
// closer than bb to an edge are outside the inner area. Three 16-bit maps of
// W/4 x H/4 cells carry the work: angle (map angle), coherence (0..90 after
// ComputeBlockOrientation, the smoothed consistency after smoothing, the
// foreground mark 16 / -2 after segmentation) and energy (0..8001).
//
// Every entry point refuses images or maps larger than the sensors deliver
// (a side above 144 pixels or 36 blocks) or of negative size with -128.
#include <cstdint>

#include "ofmatch/image.h"

// In-memory orientation map. cells holds capacity bytes; when cells is null
// the extraction allocates exactly columns x rows bytes (the caller frees
// them with FreeOrientationMap). A map whose capacity is too small for the
// image is refused with -128 and never written past its capacity.
struct OrientationMap {
    uint8_t columns;
    uint8_t rows;
    uint8_t* cells;
    int32_t capacity;
};

constexpr int16_t kForegroundMark = 16;
constexpr int16_t kBackgroundMark = -2;

void FreeOrientationMap(OrientationMap* map);

// Fills the three block maps (cleared first, so blocks outside the inner
// area stay 0). Returns 0, -127 when the work buffers cannot be allocated
// (maps cleared), or -128.
int32_t ComputeBlockOrientation(const uint8_t* pixels, int16_t width, int16_t height, int16_t border,
                                int16_t* coherence, int16_t* angle, uint16_t* energy);

// Smooths the angles in place with a coherence-weighted 3 x 3 window and
// writes the deviation figure (-1 when fewer than 10 changes were seen).
// Returns 0 or -128.
int32_t SmoothBlockOrientation(int16_t* coherence, int16_t* angle, int16_t columns, int16_t rows, int16_t bb,
                               int16_t minConsistency, int16_t maxAngleStep, int16_t* deviation);
int32_t SmoothBlockOrientationDefault(int16_t* coherence, int16_t* angle, int16_t columns, int16_t rows, int16_t bb);

// Replaces the consistencies by foreground (16) and background (-2) marks.
// Returns 0 or -128.
int32_t SegmentOrientationBlocks(int16_t* coherence, const uint16_t* energy, int16_t width, int16_t height,
                                 int16_t border, int16_t blockSize);

// One pass that removes foreground blocks with too few foreground
// neighbours; writes the number removed. Returns 0 or -128.
int32_t RemoveIsolatedBlocks(int16_t* marks, int16_t* angle, int16_t columns, int16_t rows, int16_t bb,
                             int16_t* removed);
// Repeats the pass while it removes blocks, at most three times.
int32_t CleanOrientationBlocks(int16_t* marks, int16_t* angle, int16_t columns, int16_t rows, int16_t bb);

// Writes the map of the inner area (columns - 2bb by rows - 2bb bytes).
// Returns 0, -1 when the bytes cannot be allocated, or -128.
int32_t StoreOrientationMap(const int16_t* marks, const int16_t* angle, int16_t columns, int16_t rows, int16_t bb,
                            OrientationMap* map);

// The whole chain; with enhance 1 a disturbed 500-dpi image gets one
// enhancement pass before the map is taken again. Returns 0, -1 when a
// block map cannot be allocated, or -128.
int32_t ExtractOrientationMap(const MatcherImage* image, int32_t enhance, OrientationMap* map);
int32_t ExtractOrientationMapRaw(const uint8_t* pixels, int16_t width, int16_t height, int16_t border,
                                 int32_t is500dpi, OrientationMap* map);
