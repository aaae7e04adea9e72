#include <cstdlib>

#include "corepoint/field.h"
#include "corepoint/tuning.h"
#include "vask/corepoint.h"

namespace {

bool adjacent(const CoreCandidates& t, int32_t a, int32_t b) {
    return std::abs(t.column[a] - t.column[b]) <= 1 && std::abs(t.row[a] - t.row[b]) <= 1;
}

// A passing strong candidate with the next two candidates continuing it
// downward (and those two not too steep) is part of a run: the run scan,
// not the walk, decides between them.
bool startsVerticalRun(const CoreCandidates& t, int32_t i, int32_t last) {
    if (i + 2 > last) return false;
    return adjacent(t, i, i + 1) && adjacent(t, i + 1, i + 2) && t.fourSum[i + 1] < vaskc::kRunMaxFourSum &&
           t.fourSum[i + 2] < vaskc::kRunMaxFourSum;
}

bool continuesRun(const CoreCandidates& t, int32_t i, int32_t last) {
    return (i > 0 && adjacent(t, i, i - 1)) || (i < last && adjacent(t, i, i + 1));
}

// Sum of |angle| over columns c-4 .. c+5 of the candidate's row; 0 when a
// background block is met.
int32_t horizontalSum(const VaskCoreField& f, int32_t r, int32_t c) {
    int32_t sum = 0;
    for (int32_t x = c - 4; x <= c + 5; ++x) {
        if (f.background(r, x)) return 0;
        sum += std::abs(f.at(r, x));
    }
    return sum;
}

// Steep blocks under a run's best candidate mean the run sits on the flank
// of a loop, not at its top.
int32_t steepBlocksBelow(const VaskCoreField& f, int32_t r, int32_t c, int32_t lastRow, int32_t firstColumn) {
    const int32_t bottom = r + 9 < lastRow ? r + 9 : lastRow;
    const int32_t left = c - 2 > firstColumn ? c - 2 : firstColumn;
    const int32_t right = c + 3 < f.columns() ? c + 3 : f.columns();
    int32_t count = 0;
    for (int32_t y = r + 1; y <= bottom; ++y)
        for (int32_t x = left; x <= right; ++x)
            if (!f.background(y, x) && std::abs(f.at(y, x)) > vaskc::kSteepBelowAngle) ++count;
    return count;
}

// Step 1: the strong candidates from the lowest up. Returns the one that
// is the core by itself, -1 when the run scan must decide. Remembers the
// first strong candidate tested.
int32_t walkStrongCandidates(const VaskCoreField& f, CoreCandidates& t, int32_t last, int32_t* firstTested) {
    for (int32_t i = last; i >= 0; --i) {
        if (!t.strong[i]) continue;
        if (*firstTested < 0) *firstTested = i;
        if (!vask_test_candidate_regularity(f, t, i)) continue;
        return startsVerticalRun(t, i, last) ? -1 : i;
    }
    return -1;
}

// Step 3: the best candidate of a vertical run; -1 when none.
int32_t scanRuns(const VaskCoreField& f, CoreCandidates& t, int32_t last) {
    int32_t best = -1;
    int32_t bestSum = 0;
    for (int32_t i = 0; i <= last; ++i) {
        if (!continuesRun(t, i, last) || t.minBelow[i] < vaskc::kRunMinBelow || t.maxBelow[i] < vaskc::kRunMaxBelow)
            continue;
        const int32_t sum = horizontalSum(f, t.row[i], t.column[i]);
        t.horizontalSum[i] = sum;
        if (sum == 0 || t.rejected[i]) continue;
        if (t.strong[i]) {
            best = i;
            bestSum = sum;
        } else if (vask_test_candidate_regularity(f, t, i) && sum >= bestSum) {
            best = i;
            bestSum = sum;
        }
    }
    return bestSum > 0 ? best : -1;
}

// Step 6: the lowest candidate with a clear contrast below, moved up while
// steep directions stand above it.
int32_t fallbackCandidate(const VaskCoreField& f, const CoreCandidates& t, int32_t last) {
    int32_t i = last;
    while (i >= 0 && t.diffBelow[i] <= vaskc::kFallbackDiffBelow) --i;
    if (i < 0) return -1;
    while (t.row[i] > vaskc::kFallbackMinRow) {
        int32_t steep = 0;
        for (int32_t y = t.row[i] - 7; y < t.row[i]; ++y) {
            const int32_t a = std::abs(f.at(y, t.column[i]));
            if (a > vaskc::kFallbackLowAngle && a < vaskc::kFallbackHighAngle) ++steep;
        }
        if (steep < 2) break;
        if (--i < 0) return -1;
    }
    return i;
}

}  // namespace

int32_t SelectCoreCandidate(int16_t** field, int32_t columns, int32_t rows, CoreCandidates* table, int32_t last,
                            int32_t lastRow, int32_t firstColumn, int32_t* x, int32_t* y) {
    const VaskCoreField f(field, columns, rows);
    CoreCandidates& t = *table;

    int32_t firstTested = -1;
    const int32_t lone = walkStrongCandidates(f, t, last, &firstTested);
    if (lone >= 0) {
        RefineCorePosition(field, columns, rows, table, last, lone, 1, x, y);
        return 1;
    }

    const int32_t best = scanRuns(f, t, last);
    if (best >= 0 && steepBlocksBelow(f, t.row[best], t.column[best], lastRow, firstColumn) <= vaskc::kMaxSteepBelow) {
        RefineCorePosition(field, columns, rows, table, last, best, 2, x, y);
        return 1;
    }

    if (firstTested >= 0) {
        RefineCorePosition(field, columns, rows, table, last, firstTested, 3, x, y);
        return 1;
    }

    *x = -1;
    *y = -1;
    const int32_t fallback = fallbackCandidate(f, t, last);
    if (fallback < 0) return 0;
    RefineCorePosition(field, columns, rows, table, last, fallback, 3, x, y);
    return 1;
}
