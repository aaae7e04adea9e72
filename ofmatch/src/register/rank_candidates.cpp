#include "ofmatch/fixedpoint.h"
#include "stages.h"

namespace ofm {

// A rotation of r turn units shifts map angles by r, so histogram bins by
// r/8; the shift is taken to the nearest bin.
void RankRotationCandidates(const OrientationHistogram& ha, const OrientationHistogram& hb, int16_t* candidates,
                            int32_t count) {
    int32_t similarity[kMaxRotationCandidates];
    int32_t best = 0;
    for (int32_t i = 0; i < count; ++i) {
        similarity[i] = OrientationHistogramSimilarity(ha, hb, RoundDivHalfUp(candidates[i], 8));
        if (i == 0 || similarity[i] > best) best = similarity[i];
    }
    int32_t percent[kMaxRotationCandidates];
    for (int32_t i = 0; i < count; ++i) percent[i] = best > 0 ? similarity[i] * 100 / best : 0;
    for (int32_t i = 0; i < count; ++i)
        for (int32_t j = i + 1; j < count; ++j)
            if (percent[j] > percent[i]) {
                const int32_t p = percent[i];
                percent[i] = percent[j];
                percent[j] = p;
                const int16_t c = candidates[i];
                candidates[i] = candidates[j];
                candidates[j] = c;
            }
}

}  // namespace ofm
