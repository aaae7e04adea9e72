#pragma once
// Stages of landmark extraction.
#include <cstdint>

#include "ofmatch/field.h"
#include "ofmatch/landmarks.h"

namespace ofm {

// 1 when at least half of the blocks that a size x size pixel square with
// top-left pixel (x0, y0) spans (in map pixels) are foreground blocks of
// the map: blocks off the map and background blocks together may number at
// most (50 x span + 50)/100.
int32_t SquareMostlyForeground(const OrientationMap& map, int32_t x0, int32_t y0, int32_t size);

// A chosen landmark before its patch is cut: the block and its figures.
struct LandmarkSite {
    int16_t column;
    int16_t row;
    uint8_t cover;
    uint8_t quality;
};

// Up to five sites in the rectangle around the map centre, heaviest 5 x 5
// rarity sums first. Returns the number found, or -127.
int32_t ChooseLandmarkSites(OrientationField* field, const OrientationMap& map, LandmarkSite sites[5]);

// The 20 x 20 patch centred on (x, y) of the preprocessed image, 128 off
// the inner area, packed. Returns 0, or -128 when it misses the image.
int32_t CutPatch(const MatcherImage& image, int32_t x, int32_t y, uint8_t packed[kPackedPatchSize]);

}  // namespace ofm
