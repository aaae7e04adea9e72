#include <algorithm>
#include <numeric>

#include "alloc.h"
#include "search/search.h"

namespace {

class Stages {
public:
    Stages(const VaskSearchLimits& lim, int32_t count, float* scores, VaskSearchMatcher& m)
        : lim_(lim), scores_(scores), matcher_(m), correlation_(static_cast<size_t>(count), 0.0f) {}

    // Full match of template i; true when the search is to stop.
    bool match(int32_t i) {
        scores_[i] = matcher_.fullMatch(i);
        ++matches_;
        return scores_[i] >= lim_.accept || matches_ >= lim_.f;
    }
    bool correlateAndMatch(int32_t i, float threshold) {
        correlation_[i] = matcher_.correlate(i, threshold);
        return correlation_[i] > threshold && match(i);
    }
    float* correlation() { return correlation_.data(); }
    int32_t matches() const { return matches_; }

private:
    const VaskSearchLimits& lim_;
    float* scores_;
    VaskSearchMatcher& matcher_;
    VaskVector<float> correlation_;
    int32_t matches_ = 0;
};

bool unmatched(const float* scores, int32_t i) { return scores[i] < vaskc::kTakesPart; }

}  // namespace

int32_t vask_run_search_stages(const VaskSearchLimits& lim, int32_t n, int32_t m, int32_t count, const float* prescreen,
                               float* scores, VaskSearchMatcher& matcher) {
    VaskVector<int32_t> index(static_cast<size_t>(count));
    std::iota(index.begin(), index.end(), 0);
    vask_partial_sort(n, count, index.data(), prescreen);
    int32_t c = 0;
    while (c < n && prescreen[index[c]] > lim.gate1) scores[index[c++]] = vaskc::kPassedPrescreen;

    Stages s(lim, count, scores, matcher);
    const int32_t first = std::min(lim.e, c);
    for (int32_t w = 0; w < first; ++w)
        if (s.correlateAndMatch(index[w], vaskc::kStage1Threshold)) return s.matches();

    if (first > 0) {
        int32_t top = index[0];
        for (int32_t w = 1; w < first; ++w)
            if (s.correlation()[index[w]] > s.correlation()[top]) top = index[w];
        if (unmatched(scores, top) && s.correlation()[top] > lim.gate2 && s.match(top)) return s.matches();
    }

    for (int32_t w = first; w < c; ++w)
        if (s.correlateAndMatch(index[w], vaskc::kStage3Threshold)) return s.matches();

    const int32_t k = std::min({lim.n2, m, c});
    vask_partial_sort(k, c, index.data(), s.correlation());
    int32_t walked = 0;
    while (walked < k && s.correlation()[index[walked]] > lim.gate2) {
        if (unmatched(scores, index[walked])) scores[index[walked]] = vaskc::kChosenLast;
        ++walked;
    }
    for (int32_t w = 0; w < walked; ++w)
        if (unmatched(scores, index[w]) && s.match(index[w])) return s.matches();
    return s.matches();
}
