#include "extract.h"

#include <algorithm>

#include "alloc.h"
#include "features/features.h"
#include "fft/resample.h"
#include "image/stages.h"
#include "template/template.h"

namespace {

struct WorkPlanes {
    VaskVector<float> image, rms, scratch, gx, gy, C, S;
    WorkPlanes()
        : image(vaskc::kPlaneFloats),
          rms(vaskc::kPlaneFloats),
          scratch(vaskc::kPlaneFloats),
          gx(vaskc::kPlaneFloats),
          gy(vaskc::kPlaneFloats),
          C(vaskc::kPlaneFloats),
          S(vaskc::kPlaneFloats) {}
};

int32_t countAbove(const float* plane, const VaskGeometry& g, float level) {
    int32_t n = 0;
    for (int32_t y = 0; y < g.H; ++y)
        for (int32_t x = 0; x < g.W; ++x) n += plane[y * g.stride() + x] > level;
    return n;
}

}  // namespace

int32_t vask_reorient_image(uint8_t*, const VaskGeometry&) { return 0; }

int32_t vask_extract_features(VaskContext& ctx, const uint8_t* raw, int32_t* cx, int32_t* cy, float* plane1,
                              float* plane2, float* quality, bool makeTemplate) {
    VaskStorage& st = *ctx.storage;
    VaskFeatures& f = st.features;
    const VaskGeometry& g = ctx.probe;
    const int32_t W = g.W, H = g.H, stride = g.stride();

    WorkPlanes w;

    *cx = g.rawW / 2;
    *cy = g.rawH / 2;
    if (vask_resample_image(raw, w.image.data(), f.mask, g, *cx, *cy) != 0) return -1;
    f.area0 = countAbove(f.mask, g, 0.5f);

    if (vask_bandpass(w.image.data(), W, H) != 0) return -1;
    vask_contrast_normalise(w.image.data(), w.rms.data(), w.scratch.data(), W, H);
    vask_equalise(w.image.data(), W, H);
    vask_energy_normalise(w.image.data(), w.scratch.data(), W, H);
    vask_foreground_mask(f.mask, w.rms.data(), g);

    const VaskOrientationPlanes o{f.cosT, f.sinT, f.magnitude, f.deriv, w.C.data(), w.S.data()};
    if (vask_orientation(w.image.data(), w.gx.data(), w.gy.data(), o, W, H) != 0) return -1;

    vask_ridge_smooth(w.image.data(), plane1, f.cosT, f.sinT, W, H);
    vask_energy_normalise(plane1, w.scratch.data(), W, H);
    f.quality = vask_ridge_quality(w.image.data(), plane1, f.mask, plane2, g.residualFactor, f.area0, W, H);
    std::copy(plane1, plane1 + H * stride, f.smooth);
    std::copy(plane2, plane2 + H * stride, f.ratio);

    // Allocation failures past this point leave the previous points in place;
    // the extraction carries on with what it has.
    vask_block_orientation(f, w.C.data(), w.S.data(), g);

    if (makeTemplate) vask_block_values(f, ctx.tmpl);
    if (ctx.settings.kind == 3 && vask_second_level(st, ctx.loaded, ctx.tmpl, makeTemplate) != 0 && makeTemplate)
        return -1;
    if (makeTemplate && vask_encode_template(ctx) != 0) return -1;
    *quality = f.quality;
    return 1;
}
