#include <algorithm>

#include "template/template.h"
#include "verify/match.h"

namespace {

void doubledAngle(VaskTemplatePlanes& d, const VaskGeometry& g) {
    for (int32_t i = 0; i < g.H * g.stride(); ++i) {
        const float c = d.cosT[i], s = d.sinT[i];
        d.C[i] = c * c - s * s;
        d.S[i] = 2.0f * c * s;
    }
}

}  // namespace

int32_t vask_match(VaskContext& ctx, float* score) {
    VaskStorage& st = *ctx.storage;
    if (ctx.loaded.kind == 3 && vask_decode_blocks(st, ctx.loaded, ctx.tmpl) != 0) return -1;
    doubledAngle(st.decoded, ctx.tmpl);
    const VaskMatchTemplate tm{st.decoded.image, st.decoded.C, st.decoded.S};
    float best = 0;
    for (int32_t candidate = 1; candidate <= 3; ++candidate) {
        const VaskAlignment a = vask_global_align(ctx, tm, candidate);
        vask_local_match(ctx, tm, candidate, a, &best);
        if (best >= ctx.settings.acceptThreshold) break;
    }
    *score = std::clamp(best, 0.0f, vaskc::kScoreMax);
    return 0;
}
