// Block orientation field, reference point, feature points, block grid and
// second-level features, on the probe features of the current extraction.
#pragma once

#include <cstdint>

#include "context.h"

// Cell frame of a working grid: cell (c, r) is pixel (ox + 4c, oy + 4r).
struct VaskCellFrame {
    int32_t ox, oy;        // (W-128)/2, (H-128)/2
    int32_t lo, hiX, hiY;  // cells inside the grid: [lo, hi)
    explicit VaskCellFrame(const VaskGeometry& g);
    int32_t pixelX(int32_t c) const { return ox + 4 * c; }
    int32_t pixelY(int32_t r) const { return oy + 4 * r; }
};

inline int32_t vask_cell(int32_t c, int32_t r) { return r * vaskc::kCellStride + c; }

// C, S: the unit doubled-angle planes of the orientation step (smoothed here
// in place).
int32_t vask_block_orientation(VaskFeatures& f, float* C, float* S, const VaskGeometry& g);
int32_t vask_find_reference_point(VaskFeatures& f, const VaskGeometry& g);
// 0, or 1 when no cell is fully valid and the default points were used.
int32_t vask_find_feature_points(VaskFeatures& f, const VaskGeometry& g);

void vask_block_values(VaskFeatures& f, const VaskGeometry& g);

// Frequency figure and gradient-magnitude variance over the foreground of
// the 48x48 window around the reference point (clipped to the grid).
void vask_frequency_figures(const VaskFeatures& f, const VaskGeometry& g, VaskFigures& out);

// Second-level figures; with template making also the arrays (into
// `arrays`), part 2 and the block spectral spread.
int32_t vask_second_level(VaskStorage& st, VaskTemplate& t, const VaskGeometry& g, bool makeTemplate);

// Window 2 of a point: (x, y) moved 12 pixels against the direction
// (dx, dy), that of the reference point from the grid centre; the point
// itself when (dx, dy) is 0.
VaskPoint vask_window2_point(int32_t x, int32_t y, int32_t dx, int32_t dy);

void vask_rotate_window(const float* image, float* out, int32_t cx, int32_t cy, float degrees, float scale, int32_t W,
                        int32_t H);

// On the decoded template image of `g`.
float vask_block_spectral_spread(const float* image, int32_t x, int32_t y, const VaskGeometry& g);
