#include <algorithm>
#include <cmath>
#include <cstring>

#include "alloc.h"
#include "image/stages.h"
#include "template/template.h"

namespace {

constexpr int32_t B = vaskc::kCodeBlock;

struct CodedArea {
    int32_t ox, oy;
    explicit CodedArea(const VaskGeometry& g)
        : ox((g.W - B * vaskc::kCodeCols) / 2), oy((g.H - B * vaskc::kCodeRows) / 2) {}
    bool contains(int32_t x, int32_t y) const {
        return x >= ox && x < ox + B * vaskc::kCodeCols && y >= oy && y < oy + B * vaskc::kCodeRows;
    }
};

// Orientation bins whose centre lies within 0.75 of the block's direction,
// bin 0 also serving directions just below pi.
int32_t candidateBins(float cosT, float sinT, int32_t* bins) {
    float angle = std::atan2(sinT, cosT);
    if (angle < 0) angle += static_cast<float>(M_PI);
    const float s = angle * 8.0f / static_cast<float>(M_PI);
    int32_t n = 0;
    for (int32_t o = 0; o < 8; ++o) {
        const float d = std::abs(static_cast<float>(o) - s);
        if (d <= 0.75f || d >= 7.25f) bins[n++] = o;
    }
    return n;
}

uint16_t bestCode(const float* pixels, const int32_t* bins, int32_t nBins, const float (*codebook)[25]) {
    float best = 1e20f;
    uint16_t code = 0;
    for (int32_t b = 0; b < nBins; ++b)
        for (int32_t e = 64 * bins[b]; e < 64 * bins[b] + 64; ++e) {
            float ssd = 0;
            for (int32_t i = 0; i < 25; ++i) {
                const float d = pixels[i] - codebook[e][i];
                ssd += d * d;
            }
            if (ssd < best) {
                best = ssd;
                code = static_cast<uint16_t>(e);
            }
        }
    return code;
}

}  // namespace

int32_t vask_encode_blocks(VaskStorage& st, VaskTemplate& t, const VaskGeometry& g) {
    const VaskFeatures& f = st.features;
    const CodedArea area(g);
    const int32_t stride = g.stride();
    uint16_t codes[vaskc::kCodeCount];
    for (int32_t c = 0; c < vaskc::kCodeCols; ++c)
        for (int32_t r = 0; r < vaskc::kCodeRows; ++r) {
            const int32_t x0 = area.ox + B * c, y0 = area.oy + B * r;
            float pixels[25];
            for (int32_t y = 0; y < B; ++y)
                for (int32_t x = 0; x < B; ++x) pixels[y * B + x] = f.smooth[(y0 + y) * stride + x0 + x];
            const int32_t centre = (y0 + 2) * stride + x0 + 2;
            int32_t bins[8];
            const int32_t n = candidateBins(f.cosT[centre], f.sinT[centre], bins);
            codes[c * vaskc::kCodeRows + r] = bestCode(pixels, bins, n, st.tables.codebook);
        }
    std::memset(t.part2, 0, 284);
    vask_pack_codes(codes, t.part2);

    // A block of the grid keeps its value only where the coded area holds
    // enough foreground around it.
    for (int32_t row = 0; row < g.gridN; ++row)
        for (int32_t col = 0; col < g.gridN; ++col) {
            const int32_t x = g.gridOrigin + col * g.gridStep, y = g.gridOrigin + row * g.gridStep;
            float sum = 0;
            for (int32_t yy = y - 10; yy < y + 10; ++yy)
                for (int32_t xx = x - 10; xx < x + 10; ++xx)
                    if (area.contains(xx, yy)) sum += f.mask[yy * stride + xx];
            if (sum / 400.0f < vaskc::kBlockMaskMin) st.features.blockValues[row * g.gridN + col] = 0.0f;
        }
    t.header[vaskt::kOriginX] = static_cast<uint8_t>(area.ox);
    t.header[vaskt::kOriginY] = static_cast<uint8_t>(area.oy);
    return 0;
}

namespace {

// Doubled-angle vector of the code field at a pixel of the coded area,
// interpolated from its block and the blocks to the right and below (the
// last column and row reuse their own block).
void fieldAt(const float (*vc)[vaskc::kCodeRows], const float (*vs)[vaskc::kCodeRows], const CodedArea& area,
             int32_t px, int32_t py, float& C, float& S) {
    const int32_t qx = px - area.ox, qy = py - area.oy;
    const int32_t c = qx / B, r = qy / B;
    const int32_t c1 = std::min(c + 1, vaskc::kCodeCols - 1), r1 = std::min(r + 1, vaskc::kCodeRows - 1);
    const float fx = static_cast<float>(qx % B) / B, fy = static_cast<float>(qy % B) / B;
    const float w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy, w11 = fx * fy;
    C = w00 * vc[c][r] + w10 * vc[c1][r] + w01 * vc[c][r1] + w11 * vc[c1][r1];
    S = w00 * vs[c][r] + w10 * vs[c1][r] + w01 * vs[c][r1] + w11 * vs[c1][r1];
}

}  // namespace

int32_t vask_decode_blocks(VaskStorage& st, const VaskTemplate& t, const VaskGeometry& g) {
    const CodedArea area(g);
    const int32_t W = g.W, H = g.H, stride = g.stride();
    uint16_t codes[vaskc::kCodeCount];
    vask_unpack_codes(t.part2, codes);

    VaskVector<float> image(static_cast<size_t>(H) * stride, 0.0f), scratch(image.size());
    float vc[vaskc::kCodeCols][vaskc::kCodeRows], vs[vaskc::kCodeCols][vaskc::kCodeRows];
    for (int32_t c = 0; c < vaskc::kCodeCols; ++c)
        for (int32_t r = 0; r < vaskc::kCodeRows; ++r) {
            const uint16_t code = codes[c * vaskc::kCodeRows + r];
            const float* e = st.tables.codebook[code];
            for (int32_t y = 0; y < B; ++y)
                for (int32_t x = 0; x < B; ++x)
                    image[(area.oy + B * r + y) * stride + area.ox + B * c + x] = e[y * B + x];
            const int32_t o = code >> 6, l = (code >> 3) & 7;
            const float a = static_cast<float>(o) * static_cast<float>(M_PI) / 4.0f;
            vc[c][r] = l > 0 ? std::cos(a) : 0.0f;
            vs[c][r] = l > 0 ? std::sin(a) : 0.0f;
        }
    if (vask_bandpass(image.data(), W, H) != 0) return -1;

    // Direction field over the coded area and two pixels beyond it (the
    // margin takes the nearest coded pixel's vector); elsewhere the
    // degenerate direction of the probe's orientation step.
    float* cosT = st.decoded.cosT;
    float* sinT = st.decoded.sinT;
    const int32_t x1 = area.ox + B * vaskc::kCodeCols, y1 = area.oy + B * vaskc::kCodeRows;
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            const int32_t i = y * stride + x;
            cosT[i] = 0.0f;
            sinT[i] = 1.0f;
            if (x < area.ox - 2 || x >= x1 + 2 || y < area.oy - 2 || y >= y1 + 2) continue;
            float C, S;
            fieldAt(vc, vs, area, std::clamp(x, area.ox, x1 - 1), std::clamp(y, area.oy, y1 - 1), C, S);
            const float len = std::sqrt(C * C + S * S);
            if (len <= 0.0f) continue;
            C /= len;
            S /= len;
            const float u = std::sqrt(std::max(C + 1.0f, 0.0f));
            if (u != 0.0f) {
                cosT[i] = u * vaskc::kHalfSqrt2;
                sinT[i] = S * vaskc::kHalfSqrt2 / u;
            }
        }

    float* out = st.decoded.image;
    vask_ridge_smooth(image.data(), out, cosT, sinT, W, H);
    vask_energy_normalise(out, scratch.data(), W, H);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x)
            if (!area.contains(x, y)) out[y * stride + x] = 0.0f;
    return 0;
}
