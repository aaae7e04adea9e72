#include <cstdlib>

#include "ofmatch/fixedpoint.h"
#include "ofmatch/orientation.h"
#include "ofmatch/status.h"
#include "orientation/stages.h"
#include "orientation/tuning.h"

namespace {

// Doubled-angle vector of a block, weighted by its coherence.
struct Vector {
    int32_t s;
    int32_t c;
    bool zero() const { return s == 0 && c == 0; }
};

struct Deviation {
    int32_t sumSquares = 0;
    int32_t count = 0;

    void Collect(int32_t oldAngle, int32_t newAngle, int32_t maxStep) {
        int32_t d = std::abs(newAngle - oldAngle);
        if (d >= 128) d = 256 - d;
        if (d > maxStep) return;
        sumSquares += d * d;
        ++count;
    }

    int16_t Figure() const {
        if (count < ofm::kMinDeviationSamples) return -1;
        const uint16_t quotient = static_cast<uint16_t>((100 * sumSquares + count / 2) / (count - 1));
        return IntSqrt(quotient);
    }
};

}  // namespace

int32_t SmoothBlockOrientation(int16_t* coherence, int16_t* angle, int16_t columns, int16_t rows, int16_t bb,
                               int16_t minConsistency, int16_t maxAngleStep, int16_t* deviation) {
    if (!ofm::BlockGeometryOk(columns, rows, bb)) return kOfmBadGeometry;
    // The vectors as they were before the pass: the smoothing writes in place
    // but always reads unsmoothed neighbours.
    Vector before[kMaxBlockSide * kMaxBlockSide];
    for (int32_t i = 0; i < rows * columns; ++i) {
        const int32_t w = coherence[i] > 0 ? coherence[i] : 0;
        before[i] = Vector{w * FixedSin(2 * angle[i]), w * FixedCos(2 * angle[i])};
    }

    Deviation figure;
    const int32_t top = bb;
    const int32_t bottom = rows - bb - 1;
    const int32_t left = bb;
    const int32_t right = columns - bb - 1;
    for (int32_t r = top; r <= bottom; ++r)
        for (int32_t c = left; c <= right; ++c) {
            const int32_t cell = r * columns + c;
            if (before[cell].zero()) {
                coherence[cell] = kBackgroundMark;
                angle[cell] = 0;
                continue;
            }
            int32_t sumS = 0;
            int32_t sumC = 0;
            int32_t weights = 0;
            int32_t taking = 0;
            for (int32_t di = -1; di <= 1; ++di)
                for (int32_t dj = -1; dj <= 1; ++dj) {
                    const int32_t rr = r + di;
                    const int32_t cc = c + dj;
                    if (rr < top || rr > bottom || cc < left || cc > right) continue;
                    const Vector& v = before[rr * columns + cc];
                    if (v.zero()) continue;
                    const int32_t weight = (2 - di * di) * (2 - dj * dj);
                    sumS += weight * v.s;
                    sumC += weight * v.c;
                    weights += weight;
                    ++taking;
                }
            if (taking < ofm::kMinSmoothingNeighbours) {
                coherence[cell] = kBackgroundMark;
                angle[cell] = 0;
                continue;
            }
            const int32_t sm = RoundDivHalfUp(sumS, weights);
            const int32_t cm = RoundDivHalfUp(sumC, weights);
            const int16_t newAngle = static_cast<int16_t>(FixedAtan2(static_cast<int16_t>(sm), static_cast<int16_t>(cm)) >> 1);
            const int16_t consistency =
                static_cast<int16_t>(FixedHypot(static_cast<int16_t>(sm >> 7), static_cast<int16_t>(cm >> 7)));
            if (taking == 9 && consistency >= minConsistency) figure.Collect(angle[cell], newAngle, maxAngleStep);
            coherence[cell] = consistency;
            angle[cell] = newAngle;
        }
    if (deviation != nullptr) *deviation = figure.Figure();
    return kOfmOk;
}

int32_t SmoothBlockOrientationDefault(int16_t* coherence, int16_t* angle, int16_t columns, int16_t rows, int16_t bb) {
    return SmoothBlockOrientation(coherence, angle, columns, rows, bb, ofm::kDefaultMinConsistency,
                                  ofm::kDefaultMaxAngleStep, nullptr);
}
