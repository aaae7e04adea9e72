#include <algorithm>

#include "ofmatch/verify.h"

namespace {

// 0.7^i vanishes against any 16-bit score beyond this many terms (32768 x
// 0.7^32 < 0.5), and 7^32 x 32768 still fits the 128-bit product.
constexpr int32_t kLastWeightedTerm = 32;

}  // namespace

uint16_t LandmarkFigure(ShortArray* scores) {
    if (scores == nullptr || scores->items == nullptr) return 0;
    ShortArraySortDescending(scores);
    __int128 numerator = 1, denominator = 1;
    int64_t sum = 0;
    for (int32_t i = 0; i < scores->count && i <= kLastWeightedTerm; ++i) {
        const __int128 v = scores->items[i] * numerator;
        const __int128 half = denominator / 2;
        sum += static_cast<int64_t>(v >= 0 ? (v + half) / denominator : (v - (denominator - 1) / 2) / denominator);
        numerator *= 7;
        denominator *= 10;
    }
    return static_cast<uint16_t>(std::clamp<int64_t>(sum, 0, 65535));
}
