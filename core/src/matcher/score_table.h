#pragma once
// Score conversions of the adapters. Each adapter has a table of rows
// {score, FAR, FRR}, scores rising, FAR falling and FRR rising, and converts
// between a score and its error rates by linear interpolation between the
// two rows around it.
//
// The arithmetic is single precision on the table's 32-bit values and is
// compiled without contraction into fused multiply-adds: a threshold is
// truncated to an integer, and double precision or an FMA would move some of
// them one down (the Vask score 1.4 times 100 is 140 in single precision but
// 139.9999976 in double).
#include <cstdint>

#include "core/matcher/matcher.h"

struct QVScoreRow {
    float score;
    float far;
    float frr;
};

struct QVScoreTable {
    const QVScoreRow* rows;
    uint32_t count;
    // Adapter scores per table score: the Vask table holds the library's
    // figure, whose scores are that figure times 100.
    float scale;
};

const QVScoreTable& QVGetScoreTable(QVMatcherKind kind);

// The adapter score that an FRR or a FAR limit asks for (clamped to the
// first or last row).
float QVFRRToScore(const QVScoreTable& table, float frrLimit);
float QVFARToScore(const QVScoreTable& table, float farLimit);
// FAR (truncated) and FRR (rounded) of an adapter score.
void QVScoreToFARFRR(const QVScoreTable& table, float score, uint16_t* far, uint16_t* frr);

// The threshold a search keeps: the score truncated, within 0 to 65535.
uint16_t QVScoreThreshold(float score);
