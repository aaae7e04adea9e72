#include <algorithm>
#include <cmath>
#include <numeric>

#include "features/features.h"
#include "verify/match.h"

namespace {

constexpr int32_t kS = vaskc::kWindowStride;

struct BlockPose {
    bool handled = false, used = false;
    int32_t ox = 0, oy = 0;
    float angle = 0, sx = 1, sy = 1;
    float Y = -1;
};

struct Prediction {
    int32_t ox = 0, oy = 0;
    float angle, sx, sy;
};

// Mean pose of the used neighbours already handled, one grid step away at
// most; the global pose when there is none.
Prediction predict(const BlockPose* poses, int32_t b, const VaskGeometry& g, const VaskAlignment& a) {
    Prediction p{0, 0, a.angle, a.sx, a.sy};
    int32_t n = 0, sumX = 0, sumY = 0;
    float angle = 0, sx = 0, sy = 0;
    for (int32_t o = 0; o < g.gridN * g.gridN; ++o) {
        if (!poses[o].handled || !poses[o].used) continue;
        if (std::abs(o % g.gridN - b % g.gridN) > 1 || std::abs(o / g.gridN - b / g.gridN) > 1) continue;
        ++n;
        sumX += poses[o].ox;
        sumY += poses[o].oy;
        angle += poses[o].angle;
        sx += poses[o].sx;
        sy += poses[o].sy;
    }
    if (n == 0) return p;
    const float fn = static_cast<float>(n);
    return Prediction{sumX / n, sumY / n, angle / fn, sx / fn, sy / fn};
}

void cutTemplateWindow(const float* plane, int32_t cx, int32_t cy, const VaskGeometry& g, float* out) {
    std::fill(out, out + vaskc::kWindow * kS, 0.0f);
    for (int32_t r = 0; r < vaskc::kWindow; ++r)
        for (int32_t c = 0; c < vaskc::kWindow; ++c) {
            const int32_t x = cx - 16 + c, y = cy - 16 + r;
            if (x >= 0 && y >= 0 && x < g.W && y < g.H) out[r * kS + c] = plane[y * g.stride() + x];
        }
}

// The probe windows around (cx, cy); returns the mean of the probe mask
// over the window.
float cutProbeWindows(const VaskFeatures& f, const VaskGeometry& g, int32_t cx, int32_t cy, VaskProbeWindows& w) {
    float mask = 0;
    for (int32_t r = 0; r < vaskc::kWindow; ++r)
        for (int32_t c = 0; c < vaskc::kWindow; ++c) {
            const int32_t x = cx - 16 + c, y = cy - 16 + r, o = r * kS + c;
            if (x < 0 || y < 0 || x >= g.W || y >= g.H) {
                w.image[o] = w.deriv[o] = w.ms[o] = 0.0f;
                w.mc[o] = 1.0f;
                continue;
            }
            const int32_t i = y * g.stride() + x;
            w.image[o] = f.smooth[i];
            w.deriv[o] = f.deriv[i];
            w.mc[o] = f.cosT[i] * f.magnitude[i];
            w.ms[o] = f.sinT[i] * f.magnitude[i];
            mask += f.mask[i];
        }
    return mask / static_cast<float>(vaskc::kWindow * vaskc::kWindow);
}

struct Correlation {
    float Y = 0;
    int32_t hyp = -1, shift = 0;
};

// The best normalised correlation over the kept hypotheses, each at its
// best raw shift.
Correlation correlateHypotheses(const VaskTables& tab, const float* tw, const VaskProbeWindows& p,
                                const VaskRanking& rank, const Prediction& pred) {
    Correlation best;
    VaskWindow warped;
    for (int32_t h = 0; h < vaskc::kKeptHypotheses; ++h) {
        const VaskHypothesis& hy = tab.hypotheses[rank.hyp[h]];
        vask_warp_window(tw, warped, pred.angle + hy.angle, pred.sx * hy.sx, pred.sy * hy.sy);
        float bestRaw = -1e30f;
        int32_t bestShift = 0;
        for (int32_t k = 0; k < vaskc::kKeptShifts; ++k) {
            const int32_t t = rank.shifts[h][k], off = tab.shiftY[t] * kS + tab.shiftX[t];
            float s = 0;
            for (int32_t r = vaskc::kInnerLo; r <= vaskc::kInnerHi; ++r)
                for (int32_t c = vaskc::kInnerLo; c <= vaskc::kInnerHi; ++c)
                    s += warped[r * kS + c] * p.image[r * kS + c + off];
            if (s > bestRaw) {
                bestRaw = s;
                bestShift = t;
            }
        }
        const int32_t off = tab.shiftY[bestShift] * kS + tab.shiftX[bestShift];
        float fg = 0, ff = 0, gg = 0;
        for (int32_t r = vaskc::kInnerLo; r <= vaskc::kInnerHi; ++r)
            for (int32_t c = vaskc::kInnerLo; c <= vaskc::kInnerHi; ++c) {
                const float a = warped[r * kS + c], b = p.image[r * kS + c + off];
                fg += a * b;
                ff += a * a;
                gg += b * b;
            }
        // A window without energy has no correlation; it must not turn into NaN.
        const float den = std::sqrt(ff * gg);
        const float r = den > 0.0f ? fg / den : 0.0f;
        if (r > best.Y) best = Correlation{r, rank.hyp[h], bestShift};
    }
    return best;
}

// Ridge-quality and gradient evidence of the probe around (x, y).
void probeEvidence(const VaskFeatures& f, const VaskGeometry& g, int32_t x, int32_t y, float& I, float& gm) {
    int32_t n = 0;
    float ratio = 0, mag = 0;
    for (int32_t v = -1; v <= 1; ++v)
        for (int32_t u = -1; u <= 1; ++u) {
            const int32_t xx = x + u * vaskc::kEvidenceStep, yy = y + v * vaskc::kEvidenceStep;
            if (xx < 0 || yy < 0 || xx >= g.W || yy >= g.H) continue;
            ++n;
            ratio += f.ratio[yy * g.stride() + xx];
            mag += f.magnitude[yy * g.stride() + xx];
        }
    I = n ? std::max(ratio / static_cast<float>(n), 1.0f) : vaskc::kDefaultRatio;
    gm = n ? mag / static_cast<float>(n) * vaskc::kHalfSqrt2 : vaskc::kDefaultMagnitude;
}

}  // namespace

float vask_local_match(VaskContext& ctx, const VaskMatchTemplate& tm, int32_t candidate, const VaskAlignment& a,
                       float* best) {
    const VaskFeatures& f = ctx.storage->features;
    const VaskTables& tab = ctx.storage->tables;
    const VaskGeometry& g = ctx.probe;
    const VaskGeometry& tg = ctx.tmpl;
    VaskTemplate& t = ctx.loaded;
    const int32_t px = t.points[candidate - 1].x, py = t.points[candidate - 1].y;
    const int32_t blocks = tg.gridN * tg.gridN;
    auto centreX = [&](int32_t b) { return tg.gridOrigin + (b % tg.gridN) * tg.gridStep; };
    auto centreY = [&](int32_t b) { return tg.gridOrigin + (b / tg.gridN) * tg.gridStep; };

    if (t.kind == 2 && candidate == 1)
        for (int32_t b = 0; b < blocks; ++b)
            t.blockSpread[b] = vask_block_spectral_spread(tm.image, centreX(b), centreY(b), tg);

    int32_t order[36];
    float dist[36];
    for (int32_t b = 0; b < blocks; ++b)
        dist[b] = std::hypot(static_cast<float>(centreX(b) - px), static_cast<float>(centreY(b) - py));
    std::iota(order, order + blocks, 0);
    std::stable_sort(order, order + blocks, [&](int32_t l, int32_t r) { return dist[l] < dist[r]; });

    BlockPose poses[36];
    int32_t n = 0;
    float sumRating = 0, sumQ = 0, sumV = 0;
    VaskWindow tw, warped;
    VaskProbeWindows pw;
    for (int32_t k = 0; k < blocks; ++k) {
        const int32_t b = order[k], bx = centreX(b), by = centreY(b);
        const Prediction pred = predict(poses, b, tg, a);
        BlockPose& pose = poses[b];
        pose = BlockPose{true, false, pred.ox, pred.oy, pred.angle, pred.sx, pred.sy, -1.0f};

        cutTemplateWindow(tm.image, bx, by, tg, tw);
        int32_t qx, qy;
        vask_map_point(bx, by, g.W, g.H, px, py, a.ox, a.oy, a.angle, a.sx, a.sy, &qx, &qy);
        const float maskMean = cutProbeWindows(f, g, qx + pred.ox, qy + pred.oy, pw);
        if (maskMean < vaskc::kBlockMaskMean || t.blockValues[b] < vaskc::kBlockValueMin) continue;

        vask_warp_window(tw, warped, pred.angle, pred.sx, pred.sy);
        VaskRanking rank;
        vask_phase_hypotheses(tab, warped, pw, rank);
        const Correlation cor = rank.valid ? correlateHypotheses(tab, tw, pw, rank, pred) : Correlation{};
        pose.used = true;
        pose.Y = cor.Y;
        if (cor.Y > 0.0f) {
            const VaskHypothesis& hy = tab.hypotheses[cor.hyp];
            pose.ox = pred.ox + tab.shiftX[cor.shift];
            pose.oy = pred.oy + tab.shiftY[cor.shift];
            pose.angle = pred.angle + hy.angle;
            pose.sx = std::clamp(pred.sx * hy.sx, vaskc::kScaleMin, vaskc::kScaleMax);
            pose.sy = std::clamp(pred.sy * hy.sy, vaskc::kScaleMin, vaskc::kScaleMax);
        }

        // The evidence is taken where the global pose alone puts the block.
        VaskBlockEvidence e{};
        e.Y = cor.Y;
        probeEvidence(f, g, qx, qy, e.I, e.g);
        e.Q = std::max(t.blockSpread[b] / pose.sx, 0.01f);
        e.V = std::max(t.blockValues[b], 1.0f);
        e.d = dist[b];
        sumRating += vask_block_rating(e);
        sumQ += e.Q;
        sumV += e.V;
        ++n;

        if (ctx.settings.earlyAccept && n > 3) {
            const float P = vask_score_offset(sumQ, sumV, n, blocks) + sumRating / static_cast<float>(n);
            if (P > vask_accept_level(n)) {
                *best = P;
                return P;
            }
            if (P < vask_reject_level(t.kind, n)) return 0.0f;
        }
    }
    const float score = n > 2 ? std::clamp(vask_score_offset(sumQ, sumV, n, blocks) + sumRating / static_cast<float>(n),
                                           0.0f, vaskc::kScoreMax)
                              : 0.0f;
    if (score > *best || candidate == 1) *best = score;
    return score;
}
