#pragma once
// The image record handed to the matcher: 8-bit pixels, row by row.
//
// A record made by AllocMatcherImage or CopyMatcherImage owns its pixels and
// is released with FreeMatcherImage; a caller that wraps its own buffer
// clears the record with ClearMatcherImage and never frees it.
#include <cstdint>

struct MatcherImage {
    int16_t width;
    int16_t height;
    int16_t border;
    int32_t is500dpi;
    uint8_t* pixels;
};

void ClearMatcherImage(MatcherImage* image);
// Border 0, flag 0, width x height bytes. Returns 0, -127 (pixels null) when
// out of memory, -128 for a negative size.
int32_t AllocMatcherImage(int16_t width, int16_t height, MatcherImage* image);
void FreeMatcherImage(MatcherImage* image);
// 1 when the image has pixels and a geometry every entry point takes: sides
// 0..144 and a border not below 0.
int32_t MatcherImageUsable(const MatcherImage* image);
// 1 when width, height, border and flag are equal.
int32_t SameImageGeometry(const MatcherImage* a, const MatcherImage* b);
// Frees the destination's pixels and makes it a copy of the source.
// Returns 0 or -127 (geometry copied, pixels null).
int32_t CopyMatcherImage(const MatcherImage* source, MatcherImage* destination);

// Rotates the source by a turn angle about its centre into the destination,
// which must have the source's width and height and its own pixels;
// bilinear, positions outside the source give 0. Returns 0 or -128.
int32_t RotateImage(int32_t angle, const MatcherImage* source, MatcherImage* destination);
// Destination pixel (r, c) = floor of the mean of the source's 2 x 2 block
// at (2r, 2c); a destination larger than half the source is cleared first.
// Returns 0 or -128.
int32_t HalveImage(const MatcherImage* source, MatcherImage* destination);
