#include "search/search.h"

namespace {

// Symmetric form over the differences in frequency figure and the three
// direction coherences.
constexpr float kDiscriminant[4][4] = {
    {1124.37f, -59.4159f, -32.9753f, -47.2954f},
    {-59.4159f, 620.157f, 78.3774f, 56.3158f},
    {-32.9753f, 78.3774f, 441.834f, 38.9562f},
    {-47.2954f, 56.3158f, 38.9562f, 627.995f},
};

}  // namespace

float vask_prescreen_score(const VaskContext& ctx) {
    if (ctx.settings.kind != 3 || !ctx.storage) return -1.0f;
    const VaskFigures& t = ctx.loaded.figures;
    const VaskFigures& p = ctx.storage->features.figures;
    float d[4] = {t.frequency - p.frequency, 0, 0, 0};
    for (int32_t w = 0; w < 3; ++w)
        if (t.quality[w] > 1.0f && p.quality[w] > 1.0f) d[w + 1] = t.coherence[w] - p.coherence[w];
    float s = 0;
    for (int32_t i = 0; i < 4; ++i)
        for (int32_t j = 0; j < 4; ++j) s += d[i] * kDiscriminant[i][j] * d[j];
    return s;
}
