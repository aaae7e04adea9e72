#include <algorithm>
#include <cmath>

#include "alloc.h"
#include "features/features.h"
#include "verify/match.h"

namespace {

constexpr int32_t kS = vaskc::kWindowStride;

// The 32x32 window of a template plane with corner (px-16, py-16).
void cutWindow(const float* plane, int32_t px, int32_t py, const VaskGeometry& g, float* out) {
    std::fill(out, out + vaskc::kWindow * kS, 0.0f);
    for (int32_t r = 0; r < vaskc::kWindow; ++r)
        for (int32_t c = 0; c < vaskc::kWindow; ++c) {
            const int32_t x = px - 16 + c, y = py - 16 + r;
            if (x >= 0 && y >= 0 && x < g.W && y < g.H) out[r * kS + c] = plane[y * g.stride() + x];
        }
}

float anchorBlockValue(const float* blockValues, int32_t px, int32_t py, const VaskGeometry& g) {
    float best = 1e30f, value = 0;
    for (int32_t b = 0; b < g.gridN * g.gridN; ++b) {
        const float dx = static_cast<float>(g.gridOrigin + (b % g.gridN) * g.gridStep - px);
        const float dy = static_cast<float>(g.gridOrigin + (b / g.gridN) * g.gridStep - py);
        const float d2 = dx * dx + dy * dy;
        if (d2 < best) {
            best = d2;
            value = blockValues[b];
        }
    }
    return best < vaskc::kAnchorBlockDist2 ? value : 0.0f;
}

struct DirectionSamples {
    float C[9], S[9];
    int32_t dc[9], dr[9];  // in quarter-map cells
};

// The template's doubled-angle vectors at nine offsets around the window
// centre, turned with the window.
DirectionSamples sampleTemplateOrientation(const float* winC, const float* winS, float angleDeg) {
    DirectionSamples s;
    const float a = angleDeg * vaskc::kDegToRad, ca = std::cos(a), sa = std::sin(a);
    const bool turned = std::abs(angleDeg) >= 0.1f;
    int32_t k = 0;
    for (int32_t dr = -vaskc::kSampleReach; dr <= vaskc::kSampleReach; dr += vaskc::kSampleReach)
        for (int32_t dc = -vaskc::kSampleReach; dc <= vaskc::kSampleReach; dc += vaskc::kSampleReach, ++k) {
            int32_t x = 16 + dc, y = 16 + dr;
            if (turned) {
                x = static_cast<int32_t>(std::floor(16.0f + ca * dc - sa * dr + 0.5f));
                y = static_cast<int32_t>(std::floor(16.0f + sa * dc + ca * dr + 0.5f));
            }
            const float C = winC[y * kS + x], S = winS[y * kS + x];
            s.C[k] = turned ? ca * C + sa * S : C;
            s.S[k] = turned ? ca * S - sa * C : S;
            s.dc[k] = vaskc::kCoarseNeighbour * dc / vaskc::kSampleReach;
            s.dr[k] = vaskc::kCoarseNeighbour * dr / vaskc::kSampleReach;
        }
    return s;
}

// Orientation agreement of the samples with the probe's quarter maps; the
// first strict maximum is the coarse peak.
struct CoarseMap {
    float value[vaskc::kCells * vaskc::kCells] = {};
    int32_t qw = 0, qh = 0;
    int32_t peakC = 0, peakR = 0;
    float at(int32_t c, int32_t r) const { return c >= 0 && r >= 0 && c < qw && r < qh ? value[r * qw + c] : 0.0f; }
};

void orientationAgreement(const VaskFeatures& f, const VaskGeometry& g, const DirectionSamples& s, CoarseMap& m) {
    m.qw = g.W / 4;
    m.qh = g.H / 4;
    const int32_t qs = m.qw + 2;
    std::fill(m.value, m.value + m.qw * m.qh, 0.0f);
    float best = 0;
    m.peakC = m.peakR = 0;
    for (int32_t r = 1; r <= m.qh - 2; ++r)
        for (int32_t c = 1; c <= m.qw - 2; ++c) {
            if (f.quarterValid[r * qs + c] < 0.5f) continue;
            float sum = 0;
            int32_t count = 0;
            for (int32_t k = 0; k < 9; ++k) {
                const int32_t cc = c + s.dc[k], rr = r + s.dr[k];
                const bool centre = s.dc[k] == 0 && s.dr[k] == 0;
                if (!centre && (cc < 0 || rr < 0 || cc >= m.qw || rr >= m.qh || f.quarterValid[rr * qs + cc] < 0.5f))
                    continue;
                sum += s.C[k] * f.quarterC[rr * qs + cc] + s.S[k] * f.quarterS[rr * qs + cc];
                ++count;
            }
            const float v = count < vaskc::kCoarseMinCount ? 0.0f : sum / static_cast<float>(count);
            m.value[r * m.qw + c] = v;
            if (v > best) {
                best = v;
                m.peakC = c;
                m.peakR = r;
            }
        }
}

float innerEnergy(const float* w) {
    float e = 0;
    for (int32_t r = vaskc::kInnerLo; r <= vaskc::kInnerHi; ++r)
        for (int32_t c = vaskc::kInnerLo; c <= vaskc::kInnerHi; ++c) e += w[r * kS + c] * w[r * kS + c];
    return e;
}

int32_t roundHalfUp(float v) { return static_cast<int32_t>(std::floor(v + 0.5f)); }

// Sums of the probe mask over boxes, the same for every angle.
class MaskSums {
public:
    MaskSums(const float* mask, const VaskGeometry& g) : w_(g.W + 1) {
        sum_.assign(static_cast<size_t>((g.W + 1) * (g.H + 1)), 0.0);
        for (int32_t y = 0; y < g.H; ++y)
            for (int32_t x = 0; x < g.W; ++x)
                sum_[idx(x + 1, y + 1)] =
                    mask[y * g.stride() + x] + sum_[idx(x, y + 1)] + sum_[idx(x + 1, y)] - sum_[idx(x, y)];
    }
    // Columns [x0, x1] and rows [y0, y1], inclusive.
    float box(int32_t x0, int32_t x1, int32_t y0, int32_t y1) const {
        return static_cast<float>(sum_[idx(x1 + 1, y1 + 1)] - sum_[idx(x0, y1 + 1)] - sum_[idx(x1 + 1, y0)] +
                                  sum_[idx(x0, y0)]);
    }

private:
    size_t idx(int32_t x, int32_t y) const { return static_cast<size_t>(y * w_ + x); }
    int32_t w_;
    VaskVector<double> sum_;
};

// Fine correlation of the rotated window centred on (x, y).
float positionScore(const VaskFeatures& f, const VaskGeometry& g, const MaskSums& masks, const float* rot, int32_t x,
                    int32_t y, float e, float B, float R) {
    const int32_t stride = g.stride();
    float quick = 0;
    for (int32_t v = -2; v <= 2; ++v)
        for (int32_t u = -2; u <= 2; ++u) {
            const int32_t xx = x + u, yy = y + v;
            if (xx >= 0 && yy >= 0 && xx < g.W && yy < g.H)
                quick += f.smooth[yy * stride + xx] * rot[(16 + v) * kS + 16 + u];
        }
    if (quick <= 0.0f && B >= vaskc::kQuickTestLevel && R >= vaskc::kQuickTestLevel) return 0.0f;
    const int32_t r0 = std::max(vaskc::kInnerLo, 16 - y), r1 = std::min(vaskc::kInnerHi, g.H - 1 + 16 - y);
    const int32_t c0 = std::max(vaskc::kInnerLo, 16 - x), c1 = std::min(vaskc::kInnerHi, g.W - 1 + 16 - x);
    const float t = masks.box(x + c0 - 16, x + c1 - 16, y + r0 - 16, y + r1 - 16);
    if (t < vaskc::kMinMaskSum) return 0.0f;
    float s = 0;
    for (int32_t r = r0; r <= r1; ++r) {
        const float* img = f.smooth + (y + r - 16) * stride + x - 16;
        const float* w = rot + r * kS;
        for (int32_t c = c0; c <= c1; ++c) s += img[c] * w[c];
    }
    return s / std::sqrt(e * t);
}

}  // namespace

VaskAlignment vask_global_align(const VaskContext& ctx, const VaskMatchTemplate& tm, int32_t candidate) {
    const VaskFeatures& f = ctx.storage->features;
    const VaskGeometry& g = ctx.probe;
    const VaskGeometry& tg = ctx.tmpl;
    const VaskPoint& anchor = ctx.loaded.points[candidate - 1];
    const int32_t px = anchor.x, py = anchor.y;

    VaskWindow win, winC, winS, rot;
    cutWindow(tm.image, px, py, tg, win);
    cutWindow(tm.C, px, py, tg, winC);
    cutWindow(tm.S, px, py, tg, winS);
    const float B = anchorBlockValue(ctx.loaded.blockValues, px, py, tg);

    VaskAlignment result;
    CoarseMap map;
    const MaskSums masks(f.mask, g);
    const int32_t M = ctx.settings.maxRotation;
    for (int32_t a = -M; a <= M; a += vaskc::kAngleStep) {
        ++result.anglesTried;
        const float angle = static_cast<float>(a);
        vask_rotate_window(win, rot, 16, 16, angle, 1.0f, vaskc::kWindow, vaskc::kWindow);
        orientationAgreement(f, g, sampleTemplateOrientation(winC, winS, angle), map);
        const int32_t peakX = 4 * map.peakC, peakY = 4 * map.peakR;
        const float R = f.ratio[peakY * g.stride() + peakX];
        const float e = innerEnergy(rot);
        if (e <= vaskc::kEmptyWindowEnergy) {
            result = VaskAlignment{-1.0f, 0, 0, 0.0f, 1.0f, 1.0f, result.anglesTried};
            continue;
        }
        for (int32_t y = std::max(2, peakY - vaskc::kFineReach); y < std::min(g.H - 2, peakY + vaskc::kFineReach); ++y)
            for (int32_t x = std::max(2, peakX - vaskc::kFineReach); x < std::min(g.W - 2, peakX + vaskc::kFineReach);
                 ++x) {
                if (map.at(roundHalfUp(static_cast<float>(x) / 4.0f), roundHalfUp(static_cast<float>(y) / 4.0f)) <=
                    vaskc::kCoarseGate)
                    continue;
                const float s = positionScore(f, g, masks, rot, x, y, e, B, R);
                if (s > result.score) {
                    result.score = s;
                    result.ox = x - px;
                    result.oy = y - py;
                    result.angle = angle;
                    result.sx = result.sy = 1.0f;
                }
            }
    }
    return result;
}
