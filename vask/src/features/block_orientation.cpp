#include <algorithm>
#include <cmath>

#include "features/features.h"
#include "image/stages.h"

VaskCellFrame::VaskCellFrame(const VaskGeometry& g)
    : ox((g.W - 128) / 2),
      oy((g.H - 128) / 2),
      lo(-((g.W - 128) / 2) / 4),
      hiX(std::min(vaskc::kCells, (g.W - (g.W - 128) / 2) / 4)),
      hiY(std::min(vaskc::kCells, (g.H - (g.H - 128) / 2) / 4)) {}

namespace {

void fillCells(VaskFeatures& f, const float* C, const float* S, const VaskGeometry& g) {
    const VaskCellFrame fr(g);
    const int32_t stride = g.stride();
    std::fill(std::begin(f.cellC), std::end(f.cellC), 0.0f);
    std::fill(std::begin(f.cellS), std::end(f.cellS), 0.0f);
    std::fill(std::begin(f.cellValid), std::end(f.cellValid), 0.0f);
    std::fill(std::begin(f.cellInterior), std::end(f.cellInterior), 0.0f);
    for (int32_t r = fr.lo; r < fr.hiY; ++r)
        for (int32_t c = fr.lo; c < fr.hiX; ++c) {
            const int32_t i = fr.pixelY(r) * stride + fr.pixelX(c);
            const float len2 = C[i] * C[i] + S[i] * S[i];
            const float w = len2 > 0 ? std::min(1.0f / std::sqrt(len2), vaskc::kCellWeightMax) : vaskc::kCellWeightMax;
            if (f.mask[i] > 0.5f && f.ratio[i] > 1.0f) {
                f.cellValid[vask_cell(c, r)] = 1.0f;
                f.cellC[vask_cell(c, r)] = C[i] * w;
                f.cellS[vask_cell(c, r)] = S[i] * w;
            }
        }
    for (int32_t r = 1; r < vaskc::kCells - 1; ++r)
        for (int32_t c = 1; c < vaskc::kCells - 1; ++c) {
            bool all = true;
            for (int32_t dr = -1; dr <= 1 && all; ++dr)
                for (int32_t dc = -1; dc <= 1 && all; ++dc) all = f.cellValid[vask_cell(c + dc, r + dr)] > 0.5f;
            f.cellInterior[vask_cell(c, r)] = all ? 1.0f : 0.0f;
        }
}

void fillQuarterMaps(VaskFeatures& f, const float* C, const float* S, const VaskGeometry& g) {
    const int32_t qw = g.W / 4, qh = g.H / 4, stride = g.stride(), qs = qw + 2;
    for (int32_t r = 0; r < qh; ++r)
        for (int32_t c = 0; c < qw; ++c) {
            const int32_t i = 4 * r * stride + 4 * c;
            const bool last = r == qh - 1 || c == qw - 1;
            const float valid = last ? 0.0f : f.mask[i];
            const bool on = valid >= 0.5f;
            f.quarterValid[r * qs + c] = valid;
            f.quarterC[r * qs + c] = on ? C[i] : 0.0f;
            f.quarterS[r * qs + c] = on ? S[i] : 0.0f;
        }
}

}  // namespace

int32_t vask_block_orientation(VaskFeatures& f, float* C, float* S, const VaskGeometry& g) {
    vask_box7(C, C, g.W, g.H, g.stride());
    vask_box7(S, S, g.W, g.H, g.stride());
    fillCells(f, C, S, g);
    int32_t rc = vask_find_reference_point(f, g);
    if (rc >= 0) rc = vask_find_feature_points(f, g) < 0 ? -1 : 0;
    fillQuarterMaps(f, C, S, g);
    return rc;
}
