#include <cstdlib>

#include "corepoint/field.h"
#include "corepoint/tuning.h"

namespace {

constexpr int32_t kHalfTurn = 1440;
constexpr int32_t kFullTurn = 2880;

int32_t wrapDifference(int32_t d) {
    if (d > kHalfTurn) return d - kFullTurn;
    if (d < -kHalfTurn) return d + kFullTurn;
    return d;
}

struct ChangeSum {
    int32_t sum = 0;
    int32_t count = 0;
    // Mean change, truncating; 9999 when nothing was measured.
    int32_t mean() const { return count > 0 ? sum / count : vaskc::kNoChange; }
};

}  // namespace

// Looks at six rows around the candidate, from two below to three above.
// In each row the direction change between neighbouring block pairs
// measures how smoothly the field turns (E below and at the candidate, t
// above it); the three rows above must also show a fan of directions that
// opens the right way (j, n, k). Within a row the change is taken against
// the previous pair that was measured, skipping pairs that touch background.
bool vask_test_candidate_regularity(const VaskCoreField& f, CoreCandidates& table, int32_t candidate) {
    const int32_t r = table.row[candidate];
    const int32_t c = table.column[candidate];
    int32_t j = 0;
    int32_t n = 0;
    int32_t k = 0;
    ChangeSum lower;
    ChangeSum upper;
    for (int32_t step = 0; step < 6; ++step) {
        const int32_t y = r + 2 - step;
        const bool above = step >= 3;
        ChangeSum& changes = above ? upper : lower;
        int32_t flat = 0;
        bool havePrevious = false;
        int32_t previous = 0;
        for (int32_t x = c + 4; x >= c - 4; --x) {
            if (f.background(y, x) || f.background(y, x + 1)) continue;
            const int32_t a = f.at(y, x);
            if (above && x > c - 4) {
                if (std::abs(a) > vaskc::kSteepAngle) ++j;
                if (std::abs(a) < vaskc::kFlatAngle) ++flat;
                if (x <= c) {
                    if (a >= -4800 && a > 160 * (c - x) + 720) ++k;
                } else {
                    if (a <= 480 && a < 160 * (c - x) - 560) ++k;
                }
            }
            const int32_t difference = wrapDifference(a - f.at(y, x + 1));
            if (havePrevious) {
                int32_t change = std::abs(difference - previous);
                if (change > kHalfTurn) change = kFullTurn - change;
                changes.sum += change;
                ++changes.count;
            }
            previous = difference;
            havePrevious = true;
        }
        if (flat > n) n = flat;
    }
    const int32_t e = lower.mean();
    const int32_t t = upper.mean();
    table.j[candidate] = static_cast<int16_t>(j);
    table.n[candidate] = static_cast<int16_t>(n);
    table.k[candidate] = static_cast<int16_t>(k);
    table.e[candidate] = static_cast<int16_t>(e);
    table.t[candidate] = static_cast<int16_t>(t);
    table.tPlusE[candidate] = static_cast<int16_t>(t + e);
    const bool rejected = j > vaskc::kMaxSteepBlocks || t + e > vaskc::kMaxMeanChangeSum || t > vaskc::kMaxMeanChange ||
                          k > vaskc::kMaxOutOfFan || e > vaskc::kMaxMeanChange || n > vaskc::kMaxFlatRun ||
                          (n > vaskc::kFlatRunWithChange && e > vaskc::kChangeWithFlatRun);
    table.rejected[candidate] = rejected;
    return !rejected;
}
