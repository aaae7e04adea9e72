#include <cstdlib>
#include <initializer_list>

#include "corepoint/field.h"
#include "corepoint/tuning.h"
#include "vask/corepoint.h"

namespace {

// Angles of row r at columns c-2 .. c+3; a(0) is the block at c.
struct RowWindow {
    int32_t a[6];
    int32_t operator()(int32_t k) const { return a[k + 2]; }
};

bool isJumpStart(const VaskCoreField& f, int32_t row, int32_t column) {
    const int32_t a = f.at(row, column);
    return a >= 0 && a != kCoreFieldBackground && f.at(row, column + 1) < 0;
}

// A positive-to-negative jump from a(0) to a(1) with every block of the
// window in the foreground.
bool isJump(const RowWindow& w) {
    if (w(0) < 0 || w(0) == kCoreFieldBackground || w(1) >= 0) return false;
    for (int32_t k : {-2, -1, 2, 3})
        if (w(k) == kCoreFieldBackground) return false;
    return true;
}

int32_t patternScore(const RowWindow& w) {
    int32_t score = w(-1) < 1 ? 0 : (w(-1) < w(-2) ? 2 : 1);
    if (w(-2) < 1) --score;
    score += (w(0) < w(-2)) + (w(0) < w(-1)) + (w(3) < 0) + (w(3) < w(1)) + (w(2) < w(1));
    if (w(2) < 0)
        score += w(3) < w(2) ? 3 : 2;
    else
        score += 1;
    return score;
}

// The jumps in the rows above and below, columns c-1 .. c+1.
struct NeighbourJumps {
    int32_t rows = 0;          // rows with a jump (0..2)
    int32_t columnBelow = 0;   // 0: none
    bool belowFailed = false;  // a background block met in the row below before a jump
};

NeighbourJumps findNeighbourJumps(const VaskCoreField& f, int32_t r, int32_t c) {
    NeighbourJumps jumps;
    for (int32_t x = c - 1; x <= c + 1; ++x)
        if (isJumpStart(f, r - 1, x)) {
            ++jumps.rows;
            break;
        }
    for (int32_t x = c - 1; x <= c + 1; ++x) {
        if (f.background(r + 1, x)) {
            jumps.belowFailed = true;
            break;
        }
        if (isJumpStart(f, r + 1, x)) {
            ++jumps.rows;
            jumps.columnBelow = x;
            break;
        }
    }
    return jumps;
}

// Four-block sums of |angle| along the row below, start columns c-3 .. c+1,
// each stopping at its first background block.
struct BelowSums {
    int32_t min;
    int32_t max;
};

BelowSums sumsBelow(const VaskCoreField& f, int32_t r, int32_t c) {
    BelowSums s{0, 0};
    bool first = true;
    for (int32_t x = c - 3; x <= c + 1; ++x) {
        int32_t sum = 0;
        for (int32_t k = x; k < x + 4 && !f.background(r + 1, k); ++k) sum += std::abs(f.at(r + 1, k));
        if (first || sum < s.min) s.min = sum;
        if (first || sum > s.max) s.max = sum;
        first = false;
    }
    return s;
}

}  // namespace

int32_t FindCoreCandidates(int16_t** field, int32_t columns, int32_t rows, CoreCandidates* table, int32_t* last,
                           int32_t lastRow, int32_t lastColumn, int32_t firstRow, int32_t firstColumn, int32_t* maxSum,
                           int32_t* maxContrast) {
    const VaskCoreField f(field, columns, rows);
    int32_t count = 0;
    for (int32_t r = firstRow; r <= lastRow; ++r)
        for (int32_t c = firstColumn; c <= lastColumn; ++c) {
            RowWindow w;
            for (int32_t k = -2; k <= 3; ++k) w.a[k + 2] = f.at(r, c + k);
            if (!isJump(w)) continue;

            const int32_t h = std::abs(w(0)) + std::abs(w(1));
            const int32_t u = h + std::abs(w(-1)) + std::abs(w(2));
            if (u < vaskc::kMinFourSum && u > *maxSum) *maxSum = u;
            if (h > vaskc::kMaxCentreSum || u < vaskc::kMinFourSum) continue;
            const int32_t score = patternScore(w);
            if (score < vaskc::kMinPatternScore) continue;
            if (u > *maxSum) *maxSum = u;

            const NeighbourJumps jumps = findNeighbourJumps(f, r, c);
            if (jumps.rows == 0 && !jumps.belowFailed) continue;
            if (count >= kMaxCoreCandidates) continue;
            const int32_t i = count++;
            table->strong[i] = 0;
            table->row[i] = static_cast<int16_t>(r);
            table->column[i] = static_cast<int16_t>(c);
            table->centreSum[i] = h;
            table->fourSum[i] = u;
            table->patternScore[i] = static_cast<int16_t>(score);
            table->jumpRows[i] = static_cast<int16_t>(jumps.rows);
            table->jumpColumnBelow[i] = static_cast<int16_t>(jumps.columnBelow);
            table->horizontalSum[i] = 0;
            table->rejected[i] = 0;
            table->diffBelow[i] = 0;
            table->maxBelow[i] = 0;
            table->minBelow[i] = 0;
            table->j[i] = table->n[i] = table->k[i] = table->t[i] = table->e[i] = table->tPlusE[i] = 0;
            if (jumps.belowFailed) continue;

            const BelowSums below = sumsBelow(f, r, c);
            if (below.max <= 0) continue;
            const int32_t difference = below.max - u;
            if (difference > *maxContrast) *maxContrast = difference;
            table->strong[i] = below.min > vaskc::kStrongMinBelow && difference > vaskc::kStrongDiffBelow &&
                               below.max > vaskc::kStrongMaxBelow;
            table->diffBelow[i] = difference;
            table->maxBelow[i] = below.max;
            table->minBelow[i] = below.min;
        }
    *last = count - 1;
    return count > 0;
}
