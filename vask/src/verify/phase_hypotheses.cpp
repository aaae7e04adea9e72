#include <algorithm>
#include <cmath>
#include <numeric>

#include "verify/match.h"

namespace {

constexpr int32_t kS = vaskc::kWindowStride;
constexpr int32_t kK = vaskc::kHypotheses, kJ = vaskc::kGridPoints, kT = vaskc::kShifts;

// Indices of the `keep` largest values, the lower index first on ties.
template <int32_t N>
void keepLargest(const float (&values)[N], int32_t keep, int32_t* out) {
    int32_t order[N];
    std::iota(order, order + N, 0);
    std::partial_sort(order, order + keep, order + N,
                      [&](int32_t a, int32_t b) { return values[a] > values[b] || (values[a] == values[b] && a < b); });
    std::copy(order, order + keep, out);
}

}  // namespace

// The table holds four turns, so the index is taken modulo its size: a
// phase beyond them (a steep gradient) wraps to the same sine and cosine
// instead of reading past the table.
int32_t vask_phase_index(float phi) {
    const float v = std::floor(128.0f + 256.0f * phi / (8.0f * static_cast<float>(M_PI)) + 0.5f);
    const int32_t i = static_cast<int32_t>(std::fmod(v, static_cast<float>(vaskc::kSineEntries)));
    return (i + vaskc::kSineEntries) % vaskc::kSineEntries;
}

void vask_phase_hypotheses(const VaskTables& tab, const float* T, const VaskProbeWindows& p, VaskRanking& out) {
    float energy = 0;
    for (int32_t r = vaskc::kInnerLo; r <= vaskc::kInnerHi; ++r)
        for (int32_t c = vaskc::kInnerLo; c <= vaskc::kInnerHi; ++c) energy += T[r * kS + c] * T[r * kS + c];
    out.valid = energy > 0.0f;
    if (!out.valid) return;
    const float scale = vaskc::kRankScale / std::sqrt(energy);

    float cosPhi[kK][kJ], sinPhi[kK][kJ];
    for (int32_t j = 0; j < kJ; ++j) {
        const int32_t i = tab.gridY[j] * kS + tab.gridX[j];
        for (int32_t k = 0; k < kK; ++k) {
            const int32_t n = vask_phase_index(tab.dispY[k][j] * p.ms[i] + tab.dispX[k][j] * p.mc[i]);
            cosPhi[k][j] = tab.cosTab[n];
            sinPhi[k][j] = tab.sinTab[n];
        }
    }

    // c(t, j) and q(t, j): 3x3 products around each grid point, the probe
    // windows read at the shifted position.
    float c[kT][kJ], q[kT][kJ];
    for (int32_t t = 0; t < kT; ++t)
        for (int32_t j = 0; j < kJ; ++j) {
            float sc = 0, sq = 0;
            for (int32_t v = -1; v <= 1; ++v)
                for (int32_t u = -1; u <= 1; ++u) {
                    const int32_t x = tab.gridX[j] + u, y = tab.gridY[j] + v;
                    const int32_t pi = (y + tab.shiftY[t]) * kS + x + tab.shiftX[t];
                    sc += T[y * kS + x] * p.image[pi];
                    sq += T[y * kS + x] * p.deriv[pi];
                }
            c[t][j] = sc;
            q[t][j] = sq;
        }

    float score[kK][kT];
    float value[kK];
    for (int32_t k = 0; k < kK; ++k) {
        value[k] = -1e30f;
        for (int32_t t = 0; t < kT; ++t) {
            float s = 0;
            for (int32_t j = 0; j < kJ; ++j) s += c[t][j] * cosPhi[k][j] - q[t][j] * sinPhi[k][j];
            score[k][t] = scale * s;
            value[k] = std::max(value[k], score[k][t]);
        }
    }
    keepLargest(value, vaskc::kKeptHypotheses, out.hyp);
    for (int32_t h = 0; h < vaskc::kKeptHypotheses; ++h)
        keepLargest(score[out.hyp[h]], vaskc::kKeptShifts, out.shifts[h]);
}
