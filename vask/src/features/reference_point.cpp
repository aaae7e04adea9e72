#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "features/features.h"
#include "fft/fft.h"

namespace {

constexpr int32_t N = vaskc::kCells;
constexpr int32_t kBins = N / 2 + 1;

// The core-shaped filter, centred on cell (0, 0) by a circular shift of 16.
void coreFilter(float* fc, float* fs) {
    std::fill(fc, fc + N * vaskc::kCellStride, 0.0f);
    std::fill(fs, fs + N * vaskc::kCellStride, 0.0f);
    for (int32_t j = 6; j <= 25; ++j)
        for (int32_t k = 8; k <= 24; ++k) {
            const float b = std::atan2(static_cast<float>(j - 16), 1.5f * static_cast<float>(k - 16));
            const float g = j <= 15 ? 0.5f : (j == 16 ? 1.0f : 2.0f);
            const int32_t i = vask_cell((k + 16) % N, (j + 16) % N);
            fc[i] = g * std::cos(2.0f * b);
            fs[i] = g * std::sin(2.0f * b);
        }
}

// a := ifft(fft(a) * conj(fft(filter))), unscaled; filter is consumed.
void correlate(float* a, float* filter) {
    vask_fft32_forward(a);
    vask_fft32_forward(filter);
    for (int32_t i = 0; i < N * kBins; ++i) {
        const float ar = a[2 * i], ai = a[2 * i + 1], br = filter[2 * i], bi = filter[2 * i + 1];
        a[2 * i] = ar * br + ai * bi;
        a[2 * i + 1] = ai * br - ar * bi;
    }
    vask_fft32_inverse(a);
}

struct Peak {
    int32_t c = 16, r = 16;
};

Peak responsePeak(const VaskFeatures& f, const VaskCellFrame& fr) {
    CellPlane rc, rs, fc, fs;
    std::copy(std::begin(f.cellC), std::end(f.cellC), rc);
    std::copy(std::begin(f.cellS), std::end(f.cellS), rs);
    coreFilter(fc, fs);
    correlate(rc, fc);
    correlate(rs, fs);
    Peak p;
    float best = 0;
    for (int32_t r = fr.lo; r < fr.hiY; ++r)
        for (int32_t c = fr.lo; c < fr.hiX; ++c) {
            const int32_t i = vask_cell(c, r);
            const float v = (rc[i] + rs[i]) * (1.0f - std::abs(r - 16) / 32.0f) * (1.0f - std::abs(c - 16) / 32.0f) *
                            f.cellInterior[i];
            if (v > best) {
                best = v;
                p = {c, r};
            }
        }
    return p;
}

// Smallest C over the interior cells of columns [c0, c1] (clipped) in row r;
// column -1 when none is interior.
int32_t minInteriorC(const VaskFeatures& f, const VaskCellFrame& fr, int32_t r, int32_t c0, int32_t c1, float& value) {
    int32_t at = -1;
    value = std::numeric_limits<float>::infinity();
    for (int32_t c = std::max(c0, fr.lo); c <= std::min(c1, fr.hiX - 1); ++c) {
        const int32_t i = vask_cell(c, r);
        if (f.cellInterior[i] > 0.5f && f.cellC[i] < value) {
            value = f.cellC[i];
            at = c;
        }
    }
    return at;
}

}  // namespace

int32_t vask_find_reference_point(VaskFeatures& f, const VaskGeometry& g) {
    const VaskCellFrame fr(g);
    const Peak peak = responsePeak(f, fr);
    const auto interior = [&](int32_t c, int32_t r) { return f.cellInterior[vask_cell(c, r)] > 0.5f; };

    // Walk up from 16 rows below the peak to the first interior cell.
    int32_t row = std::min(peak.r + 16, fr.hiY - 1);
    for (int32_t moves = 0; moves < vaskc::kCoreWalkMoves && !interior(peak.c, row); ++moves) --row;
    f.ref = {fr.pixelX(peak.c), fr.pixelY(row) + 4, 0};
    f.coreFound = 0;

    // Look below the peak for the row where the field turns over (C < -0.25
    // with S changing sign from left to right) and stays turned.
    for (int32_t l = std::max(peak.r, fr.lo); l < row; ++l) {
        float minC;
        const int32_t m = minInteriorC(f, fr, l, peak.c - 3, peak.c + 3, minC);
        if (m < 0 || !(minC < vaskc::kCoreMinC)) continue;
        if (!(f.cellS[vask_cell(m, l)] >= 0.0f) || f.cellS[vask_cell(m - 1, l)] > 0.0f || !interior(m, l)) continue;
        int32_t count = 0;
        for (int32_t k = l; k < row; ++k) {
            float v;
            if (minInteriorC(f, fr, k, m - 1, m + 1, v) >= 0 && v > 0.0f && interior(m, k)) ++count;
        }
        if (count <= 1) {
            f.ref = {fr.pixelX(m), fr.pixelY(l) - 4, 0};
            f.coreFound = 1.0f;
            break;
        }
    }
    f.points[0] = {f.ref.x, f.ref.y, 0};
    return 0;
}
