#include <cmath>
#include <cstring>

#include "template/template.h"
#include "vask/vask.h"

namespace {

bool expectedSize(int32_t kind, size_t& size) {
    if (kind == 2)
        size = VASK_SMALL_TEMPLATE_SIZE;
    else if (kind == 3)
        size = VASK_FULL_TEMPLATE_SIZE;
    else
        return false;
    return true;
}

}  // namespace

extern "C" int32_t vask_check_template(const uint8_t* tpl, size_t length) {
    if (!tpl || length < VASK_HEADER_SIZE) return -1;
    const int32_t type = tpl[vaskt::kSensorType], kind = tpl[vaskt::kKind];
    size_t size;
    // Only the two kinds this system writes are read; their length must match
    // exactly, so that no byte beyond the record is ever touched.
    if (!expectedSize(kind, size) || length != size) return -1;
    if (type != VASK_SENSOR_96 && type != VASK_SENSOR_128) return -1;
    VaskGeometry g;
    if (!vask_lookup_sensor(type, g)) return -1;
    // The decoder pastes the 75x80 code image at the stored origin; only the
    // origin the encoder uses keeps it inside the working grid.
    if (tpl[vaskt::kOriginX] != (g.W - 75) / 2 || tpl[vaskt::kOriginY] != (g.H - 80) / 2) return -1;
    // A figure that is not a finite number would poison the prescreen and the
    // block correlation of every other template in a list.
    if (kind == 3) {
        const uint8_t* p3 = tpl + VASK_HEADER_SIZE + VASK_PART2_SIZE;
        for (size_t at = vaskt::kFrequency; at < vaskt::kFiguresEnd; at += 4)
            if (!std::isfinite(vask_get_float(p3 + at))) return -1;
    }
    return 0;
}

int32_t vask_take_template(VaskContext& ctx, const uint8_t* tpl, size_t length) {
    if (vask_check_template(tpl, length) != 0) return -1;
    VaskTemplate& t = ctx.loaded;
    std::memcpy(t.header, tpl, VASK_HEADER_SIZE);
    std::memcpy(t.part2, tpl + VASK_HEADER_SIZE, VASK_PART2_SIZE);
    if (tpl[vaskt::kKind] == 3) std::memcpy(t.part3, tpl + VASK_HEADER_SIZE + VASK_PART2_SIZE, VASK_PART3_SIZE);
    return vask_load_template(ctx);
}

int32_t vask_load_template(VaskContext& ctx) {
    VaskTemplate& t = ctx.loaded;
    const uint8_t* h = t.header;
    const int32_t kind = h[vaskt::kKind];
    if (vask_set_template_kind(kind) != 0 || vask_set_sensor_type(h[vaskt::kSensorType], 1) != 0) return -1;
    t.kind = kind;
    t.sensorType = h[vaskt::kSensorType];
    std::memcpy(t.name, h + vaskt::kName, sizeof t.name);
    t.ref = {h[vaskt::kRefX], h[vaskt::kRefY], 0};
    for (int32_t k = 0; k < 3; ++k) t.points[k] = {h[vaskt::kPointX + k], h[vaskt::kPointY + k], 0};
    t.points[0].strength = static_cast<float>(h[vaskt::kStrength0]) / 128.0f;
    for (int32_t b = 0; b < 36; ++b) {
        const uint8_t byte = h[vaskt::kBlockValues + b / 2];
        t.blockValues[b] = vask_dequant_block_value(b % 2 ? byte >> 4 : byte & 0x0F);
    }
    if (kind == 2) {
        std::memset(t.blockSpread, 0, sizeof t.blockSpread);
        return ctx.storage ? vask_decode_blocks(*ctx.storage, t, ctx.tmpl) : -1;
    }
    const uint8_t* p = t.part3;
    for (int32_t plane = 0; plane < 5; ++plane)
        for (int32_t k = 0; k < vaskc::kPatchValues; ++k) {
            const uint8_t byte = p[vaskt::kPlanes + plane * 384 + k];
            t.arrays[2 * plane][k] = vask_dequant_level(byte & 0x0F);
            t.arrays[2 * plane + 1][k] = vask_dequant_level(byte >> 4);
        }
    t.figures.frequency = vask_get_float(p + vaskt::kFrequency);
    t.figures.gradientVariance = vask_get_float(p + vaskt::kGradientVariance);
    for (int32_t w = 0; w < 3; ++w) {
        t.figures.coherence[w] = vask_get_float(p + vaskt::kCoherence + 4 * w);
        t.figures.quality[w] = vask_get_float(p + vaskt::kAboveQuality + 4 * w);
    }
    t.figures.window1Quality = vask_get_float(p + vaskt::kWindowQuality);
    t.figures.window2Quality = vask_get_float(p + vaskt::kWindowQuality + 4);
    t.coreFound = vask_get_float(p + vaskt::kWindowQuality + 8);
    for (int32_t b = 0; b < 36; ++b) t.blockSpread[b] = static_cast<float>(p[vaskt::kSpread + b]) / 255.0f;
    return 0;
}
