#include <algorithm>
#include <cmath>
#include <cstring>

#include "features/features.h"
#include "template/template.h"
#include "vask/vask.h"

namespace {

void writeHeader(VaskContext& ctx) {
    const VaskFeatures& f = ctx.storage->features;
    VaskTemplate& t = ctx.loaded;
    uint8_t* h = t.header;
    h[vaskt::kSensorType] = static_cast<uint8_t>(ctx.probe.sensorType);
    h[vaskt::kKind] = static_cast<uint8_t>(ctx.settings.kind);
    std::memset(h + vaskt::kName, 0, sizeof(VaskTemplateHeader::name));
    for (int32_t i = 0; i < 15 && t.name[i]; ++i) h[vaskt::kName + i] = t.name[i];
    std::memset(h + vaskt::kBlockValues, 0, sizeof(VaskTemplateHeader::blockValues));
    for (int32_t b = 0; b < 36; ++b) {
        const uint8_t q = vask_quant_block_value(f.blockValues[b]);
        h[vaskt::kBlockValues + b / 2] |= static_cast<uint8_t>(b % 2 ? q << 4 : q);
    }
    const float s = std::trunc(f.points[0].strength * 128.0f);
    h[vaskt::kStrength0] = static_cast<uint8_t>(std::clamp(s, 0.0f, 255.0f));
    // Coordinates keep their low 8 bits.
    h[vaskt::kRefX] = static_cast<uint8_t>(f.ref.x & 0xFF);
    h[vaskt::kRefY] = static_cast<uint8_t>(f.ref.y & 0xFF);
    for (int32_t k = 0; k < 3; ++k) {
        h[vaskt::kPointX + k] = static_cast<uint8_t>(f.points[k].x & 0xFF);
        h[vaskt::kPointY + k] = static_cast<uint8_t>(f.points[k].y & 0xFF);
    }
    h[vaskt::kHeaderReserved] = 0;
}

void writePart3(VaskContext& ctx) {
    const VaskStorage& st = *ctx.storage;
    const VaskFeatures& f = st.features;
    uint8_t* p = ctx.loaded.part3;
    std::memset(p, 0, VASK_PART3_SIZE);
    for (int32_t plane = 0; plane < 5; ++plane)
        for (int32_t k = 0; k < vaskc::kPatchValues; ++k)
            p[vaskt::kPlanes + plane * 384 + k] =
                static_cast<uint8_t>(vask_quant_level(st.tables.arrays[2 * plane][k]) |
                                     vask_quant_level(st.tables.arrays[2 * plane + 1][k]) << 4);
    vask_put_float(p + vaskt::kFrequency, f.figures.frequency);
    vask_put_float(p + vaskt::kGradientVariance, f.figures.gradientVariance);
    vask_put_float(p + vaskt::kReserved, 0.0f);
    for (int32_t w = 0; w < 3; ++w) {
        vask_put_float(p + vaskt::kCoherence + 4 * w, f.figures.coherence[w]);
        vask_put_float(p + vaskt::kAboveQuality + 4 * w, f.figures.quality[w]);
    }
    vask_put_float(p + vaskt::kWindowQuality, f.figures.window1Quality);
    vask_put_float(p + vaskt::kWindowQuality + 4, f.figures.window2Quality);
    vask_put_float(p + vaskt::kWindowQuality + 8, f.coreFound);
    for (int32_t b = 0; b < 36; ++b) p[vaskt::kSpread + b] = vask_quant_spread(f.blockSpread[b]);
}

}  // namespace

int32_t vask_encode_template(VaskContext& ctx) {
    const int32_t kind = ctx.settings.kind;
    if (kind != 2 && kind != 3) return -1;  // kinds 0 and 1 are not offered
    if (kind == 2 && vask_encode_blocks(*ctx.storage, ctx.loaded, ctx.probe) != 0) return -1;
    writeHeader(ctx);
    if (kind == 3) writePart3(ctx);
    return 0;
}
