#include <cstdlib>

#include "field/angles.h"
#include "field/tuning.h"
#include "ofmatch/field.h"
#include "ofmatch/status.h"

namespace {

// 10000 x the mean squared step between the field and its smoothed copy,
// over the small steps of the cells off the outer ring: how much the field
// wanders locally, beyond what smoothing removes.
int32_t Roughness(const OrientationField& field, const ByteMap& smoothed) {
    int32_t sum = 0, n = 0;
    for (int32_t r = 1; r + 1 < field.rows; ++r)
        for (int32_t c = 1; c + 1 < field.columns; ++c) {
            const int32_t cell = r * field.columns + c;
            const int32_t a = field.angles.cells[cell];
            const int32_t s = smoothed.cells[cell];
            if (a == 0 || s == 0) continue;
            const int32_t d = ofm::MapAngleDistance(a, s);
            if (d > ofm::kRoughnessMaxStep) continue;
            sum += d * d;
            ++n;
        }
    if (n < ofm::kRoughnessMinSamples) return kRoughnessUnknown;
    return (10000 * sum + n - 1) / (n - 1);
}

}  // namespace

void CountOrientationAngles(const OrientationField& field, OrientationHistogram* histogram) {
    *histogram = OrientationHistogram{};
    const int32_t cells = field.columns * field.rows;
    histogram->cells = cells;
    for (int32_t i = 0; i < cells; ++i) {
        const int32_t a = field.angles.cells[i];
        if (a == 0) {
            ++histogram->background;
            continue;
        }
        ++histogram->total;
        ++histogram->bins[a * kHistogramBins / 256];
    }
}

int32_t ComputeOrientationHistogram(OrientationField* field, OrientationHistogram* histogram) {
    CountOrientationAngles(*field, histogram);
    ByteMap smoothed{};
    if (ByteMapAlloc(&smoothed, field->rows, field->columns) != kOfmOk) return kOfmOutOfMemory;
    const int32_t status = SmoothOrientationField(field, &smoothed);
    if (status == kOfmOk) histogram->roughness = Roughness(*field, smoothed);
    ByteMapFree(&smoothed);
    return status;
}

int32_t OrientationHistogramSimilarity(const OrientationHistogram& a, const OrientationHistogram& b, int32_t shift) {
    int32_t difference = 0;
    for (int32_t i = 0; i < kHistogramBins; ++i) {
        const int32_t j = ((i - shift) % kHistogramBins + kHistogramBins) % kHistogramBins;
        difference += std::abs(a.bins[i] - b.bins[j]);
    }
    return a.total + b.total - difference;
}

int32_t BestHistogramSimilarity(const OrientationHistogram& a, const OrientationHistogram& b) {
    int32_t best = 0;
    for (int32_t k = -kMaxHistogramShift; k <= kMaxHistogramShift; ++k) {
        const int32_t s = OrientationHistogramSimilarity(a, b, k);
        if (k == -kMaxHistogramShift || s > best) best = s;
    }
    return best;
}

// Only the angle counts take part, so the roughness (a smoothing of each
// field) is not computed.
int32_t CompareOrientationHistograms(OrientationField* a, OrientationField* b, int32_t* bestCorrelation,
                                     int32_t* areaDifference) {
    OrientationHistogram ha, hb;
    CountOrientationAngles(*a, &ha);
    CountOrientationAngles(*b, &hb);
    *bestCorrelation = BestHistogramSimilarity(ha, hb);
    *areaDifference = std::abs(hb.total - ha.total);
    return kOfmOk;
}
