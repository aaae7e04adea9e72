#include <algorithm>
#include <cmath>

#include "verify/match.h"

float vask_block_rating(const VaskBlockEvidence& e) {
    const float V2 = e.V * e.V, I2 = e.I * e.I;
    const float impostor = (std::exp(-5.0f * (e.Q + 0.125f)) + 0.82f) * 0.42f * (V2 / (1.0f + V2)) *
                           (I2 / (1.0f + I2)) * (1.0f + 0.0025f * (30.0f - e.d)) * (1.0f + 0.275f * (2.0f - e.g));
    const float genuine = 1.1f / (1.0f + std::sqrt(0.05f * e.Q)) * 0.84f * (1.0f / (1.0f + 0.8f / V2)) *
                          (1.0f / (1.0f + 0.8f / I2)) * (1.0f + 0.0005f * (30.0f - e.d)) * (1.0f + 0.2f * (2.0f - e.g));
    const float r = 3.6f * (e.Y - impostor) * (e.Y - impostor) + 0.5f - 3.6f * (e.Y - genuine) * (e.Y - genuine);
    return std::clamp(r, 0.0f, vaskc::kScoreMax);
}

float vask_score_offset(float sumQ, float sumV, int32_t n, int32_t gridBlocks) {
    const float F = 0.115f - 0.35f * std::exp(-(20.0f / 3.0f) * sumQ / static_cast<float>(gridBlocks)) -
                    0.2f * std::exp(-0.4f * sumV / static_cast<float>(n));
    return std::min(F, 0.4f);
}

float vask_reject_level(int32_t kind, int32_t n) {
    const float fn = static_cast<float>(n);
    if (kind == 3) {
        if (n > 25) return 0.61f;
        if (n >= 16) return 0.51f + 0.004f * fn;
        return 0.04f * fn - 0.03f;
    }
    return std::clamp(0.04f * (fn - 4.0f) - 0.03f, 0.0f, 0.39f);
}

float vask_accept_level(int32_t n) { return n > 15 ? 0.7f : 1.0f - 0.02f * static_cast<float>(n); }
