// The Vask score table and its conversions. The table's scores are the
// library's figures; the adapter's scores are those times 100. Everything
// is computed in single precision, as the thresholds must come out the same
// on every build (FAR 0 gives 140, where double precision would give 139).
#include <cstddef>
#include <cstdint>

#include "core/vask_matcher.h"

namespace {

struct Row {
    float score;
    float far;
    float frr;
};

constexpr Row kTable[] = {
    {0.0f, 10000, 0},  {0.1f, 8306, 10},   {0.2f, 7974, 50},  {0.3f, 7617, 150},  {0.35f, 1000, 185},
    {0.4f, 450, 210},  {0.5f, 300, 300},   {0.55f, 200, 330}, {0.6f, 100, 390},   {0.7f, 10, 491},
    {0.75f, 5, 833},   {0.8f, 4, 1068},    {0.9f, 3, 2274},   {0.98f, 2, 4124},   {1.1f, 1, 7500},
    {1.4f, 0, 10000},
};
constexpr std::size_t kLast = std::size(kTable) - 1;
constexpr float kScale = 100.0f;

float between(const Row& low, const Row& high, float lowValue, float highValue, float value) {
    return low.score + (value - lowValue) / (highValue - lowValue) * (high.score - low.score);
}

}  // namespace

float CQVVaskMatcher::FRRToScore(uint16_t frrLimit, const QVImageItem*) {
    const float f = frrLimit;
    if (f <= kTable[0].frr) return kTable[0].score * kScale;
    if (f >= kTable[kLast].frr) return kTable[kLast].score * kScale;
    std::size_t i = 1;
    while (kTable[i].frr < f) ++i;
    return between(kTable[i - 1], kTable[i], kTable[i - 1].frr, kTable[i].frr, f) * kScale;
}

float CQVVaskMatcher::FARToScore(uint16_t farLimit, const QVImageItem*) {
    const float a = farLimit;
    if (a >= kTable[0].far) return kTable[0].score * kScale;
    if (a <= kTable[kLast].far) return kTable[kLast].score * kScale;
    std::size_t i = 1;
    while (kTable[i].far > a) ++i;
    return between(kTable[i - 1], kTable[i], kTable[i - 1].far, kTable[i].far, a) * kScale;
}

void CQVVaskMatcher::ScoreToFARFRR(uint16_t score, uint16_t* far, uint16_t* frr, const QVImageItem*) {
    const float s = static_cast<float>(score) / kScale;
    Row at = kTable[0];
    if (s >= kTable[kLast].score) {
        at = kTable[kLast];
    } else if (s > kTable[0].score) {
        std::size_t i = 1;
        while (!(s < kTable[i].score)) ++i;
        const Row& low = kTable[i - 1];
        const Row& high = kTable[i];
        const float t = (s - low.score) / (high.score - low.score);
        at.far = t * (high.far - low.far) + low.far;
        at.frr = t * (high.frr - low.frr) + low.frr + 0.5f;
    }
    if (far) *far = static_cast<uint16_t>(at.far);
    if (frr) *frr = static_cast<uint16_t>(at.frr);
}
