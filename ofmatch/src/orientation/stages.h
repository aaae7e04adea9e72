#pragma once
// Stages of the block orientation field that the public entry points chain.
#include <cstdint>

#include "ofmatch/image.h"
#include "ofmatch/orientation.h"

namespace ofm {

// Sobel moments of one 8 x 8 block window.
struct BlockMoments {
    int32_t gxx;
    int32_t gyy;
    int32_t gxy;
    int32_t n;
};

struct BlockFigures {
    int16_t angle;      // map angle 0..255
    int16_t coherence;  // at most 90
    uint16_t energy;    // 0..8001
};

constexpr int16_t BorderBlocks(int32_t border, int32_t blockSize = 4) {
    return static_cast<int16_t>((border + blockSize - 1) / blockSize);
}

// Orientation, coherence and energy of a block from its moments.
BlockFigures ComputeBlockFigures(const BlockMoments& m);

// 1 when the image geometry can be handled by the fixed-size work buffers.
bool ImageGeometryOk(int32_t width, int32_t height, int32_t border);
bool BlockGeometryOk(int32_t columns, int32_t rows, int32_t bb);

// Foreground decision for one block's consistency and energy.
bool IsForegroundBlock(int32_t consistency, int32_t energy);

// Enhancement.
struct Strengths {
    int16_t first;
    int16_t second;
    int16_t third;
};
bool EnhancementDue(int32_t is500dpi, int16_t deviation);
Strengths EnhancementStrengths(int32_t is500dpi, int16_t deviation);

// Oriented 3 x 3 kernel: centre and the four pair coefficients; isotropic
// kernels use horizontal = vertical (edge) and diagonal = anti-diagonal (corner).
struct Kernel3 {
    int32_t centre;
    int32_t horizontal;
    int32_t diagonal;
    int32_t antiDiagonal;
    int32_t vertical;
};
Kernel3 OrientedKernel(int32_t along, int32_t across);
Kernel3 IsotropicKernel(int32_t strength);
Kernel3 RotateKernel(const Kernel3& k, int32_t mapAngle);

// Filters the image block by block, steered by the map, with strengths
// (along, across, background). source and destination may be one image.
void FilterPass(const MatcherImage& source, MatcherImage& destination, const OrientationMap& map, int32_t along,
                int32_t across, int32_t background);

}  // namespace ofm
