// The library's entry points over the process-wide context.
#include <algorithm>
#include <cstring>
#include <limits>

#include "context.h"
#include "extract.h"
#include "features/features.h"
#include "fft/fft.h"
#include "template/template.h"
#include "verify/match.h"
#include "vask/vask.h"

namespace {

void releaseAll(VaskContext& ctx) {
    vask_destroy_persistent_plans();
    ctx.storage.reset();
}

struct Extraction {
    float quality = 0, strength = 0;
};

// Steps shared by template making and the quality figure: geometry, a copy
// of the raw image, reorientation, extraction.
int32_t runExtraction(VaskContext& ctx, const uint8_t* raw, int32_t sensorType, bool makeTemplate, Extraction& out) {
    if (vask_set_sensor_type(sensorType, 0) != 0) return -1;
    if (!ctx.storage || !raw) return -1;
    const VaskGeometry& g = ctx.probe;
    VaskVector<uint8_t> copy(raw, raw + g.rawCount);
    VaskVector<float> plane1(vaskc::kPlaneFloats), plane2(vaskc::kPlaneFloats);
    if (sensorType < 100 && vask_reorient_image(copy.data(), g) != 0) return -1;
    int32_t cx, cy;
    if (vask_extract_features(ctx, copy.data(), &cx, &cy, plane1.data(), plane2.data(), &out.quality, makeTemplate) !=
        1)
        return -1;
    const VaskFeatures& f = ctx.storage->features;
    const float s = std::max({f.points[0].strength, f.points[1].strength, f.points[2].strength});
    out.strength = s * s;
    return 0;
}

}  // namespace

int32_t vask_probe_extract(VaskContext& ctx, const uint8_t* raw, int32_t sensorType, float* quality, float* strength) {
    Extraction ex;
    if (runExtraction(ctx, raw, sensorType, false, ex) != 0) return -1;
    *quality = ex.quality;
    *strength = ex.strength;
    return 0;
}

extern "C" {

int32_t vask_init(void) {
    return vask_entry([] {
        VaskContext& ctx = vask_context();
        if (!ctx.storage) {
            ctx.storage = vask_make<VaskStorage>();
            if (!ctx.storage) return -1;
        }
        if (!vask_create_persistent_plans()) {
            releaseAll(ctx);
            return -1;
        }
        VaskTables& t = ctx.storage->tables;
        if (!t.filled) {
            vask_fill_codebook(t.codebook);
            vask_fill_match_tables(t);
            t.filled = true;
        }
        return 0;
    });
}

int32_t vask_cleanup(void) {
    return vask_entry([] {
        releaseAll(vask_context());
        return 0;
    });
}

int32_t vask_set_template_kind(int32_t kind) {
    return vask_entry([=] {
        if (kind < 0 || kind > 3) return -1;
        VaskContext& ctx = vask_context();
        ctx.settings.kind = kind;
        vask_part_sizes(kind, ctx.tmpl, ctx.sizes);
        return 0;
    });
}

int32_t vask_set_max_rotation(int32_t degrees) {
    return vask_entry([=] {
        vask_context().settings.maxRotation = degrees;
        return 0;
    });
}

int32_t vask_set_debug(int32_t dump, int32_t regression) {
    // Stored only: this system never asks for the diagnostic files.
    return vask_entry([=] {
        VaskSettings& s = vask_context().settings;
        s.debugDump = dump;
        s.regression = regression;
        return 0;
    });
}

int32_t vask_set_early_accept(int32_t flag) {
    return vask_entry([=] {
        VaskSettings& s = vask_context().settings;
        s.earlyAccept = flag != 0;
        s.acceptThreshold = flag ? vaskc::kAcceptOn : vaskc::kAcceptOff;
        return 0;
    });
}

int32_t vask_set_search_limits(int32_t n1, int32_t n2, int32_t gated) {
    return vask_entry([=] {
        VaskSettings& s = vask_context().settings;
        s.n1 = n1;
        s.n2 = n2;
        s.e = (n1 + 9) / 10;
        s.n1Wide = (8 * n1 + 4) / 5;
        s.f = (5 * n2 + 2) / 3;
        s.gate1 = gated ? -105.0f : -99999.9f;
        s.gate2 = gated ? 0.4f : -99999.9f;
        return 0;
    });
}

int32_t vask_set_sensor_type(int32_t sensorType, int32_t templateSide) {
    return vask_entry([=] {
        VaskGeometry g;
        if (!vask_lookup_sensor(sensorType, g)) return -1;
        VaskContext& ctx = vask_context();
        if (!templateSide) ctx.probe = g;
        ctx.tmpl = g;
        vask_part_sizes(ctx.settings.kind, ctx.tmpl, ctx.sizes);
        return 0;
    });
}

int32_t vask_create_template_sized(const uint8_t* raw, uint8_t* tpl, size_t capacity, float* quality, float* strength,
                                   int32_t sensorType) {
    return vask_entry([&] {
        VaskContext& ctx = vask_context();
        if (!quality || !strength) return -1;
        *quality = *strength = 0;
        VaskPartSizes sizes;
        if (!tpl || !vask_part_sizes(ctx.settings.kind, ctx.tmpl, sizes)) return -1;
        if (ctx.settings.kind != 2 && ctx.settings.kind != 3) return -1;  // kinds 0 and 1 are not offered
        if (capacity < static_cast<size_t>(sizes.total)) return -1;
        Extraction ex;
        if (runExtraction(ctx, raw, sensorType, true, ex) != 0) return -1;

        const VaskTemplate& t = ctx.loaded;
        const VaskPartSizes& sz = ctx.sizes;
        std::memcpy(tpl, t.header, static_cast<size_t>(sz.header));
        std::memcpy(tpl + sz.header, t.part2, static_cast<size_t>(sz.part2));
        std::memcpy(tpl + sz.header + sz.part2, t.part3, static_cast<size_t>(sz.part3));
        vask_set_header_word0(tpl, 0);
        vask_set_header_word4(tpl, 0);
        vask_set_header_word8(tpl, 0);
        char name[16] = {};
        std::memcpy(name, t.name, 15);
        vask_set_template_name(tpl, name);
        vask_set_header_byte30(tpl, 10);
        vask_set_header_byte31(tpl, 0);
        vask_set_header_byte32(tpl, 0);
        vask_set_header_byte33(tpl, 3);
        *quality = ex.quality;
        *strength = ex.strength;
        return 0;
    });
}

int32_t vask_create_template(const uint8_t* raw, uint8_t* tpl, float* quality, float* strength, int32_t sensorType) {
    return vask_create_template_sized(raw, tpl, std::numeric_limits<size_t>::max(), quality, strength, sensorType);
}

int32_t vask_image_quality(const uint8_t* raw, float* quality, float* strength, float* frequency, float* reserved,
                           int32_t sensorType) {
    return vask_entry([&] {
        if (!quality || !strength || !frequency || !reserved) return -1;
        *quality = *strength = *frequency = *reserved = 0;
        VaskContext& ctx = vask_context();
        Extraction ex;
        if (runExtraction(ctx, raw, sensorType, false, ex) != 0) return -1;
        *quality = ex.quality;
        *strength = ex.strength;
        VaskFigures figures;
        vask_frequency_figures(ctx.storage->features, ctx.probe, figures);
        *frequency = figures.frequency;
        return 0;
    });
}

}  // extern "C"
