// One-to-many search: a prescreen by a quadratic discriminant over stored
// figures, a block correlation of small patches, and full matches run in a
// fixed order of stages until one accepts or the budget is spent.
#pragma once

#include <cstddef>
#include <cstdint>

#include "context.h"

// Reorders index[0..count) so that its first n entries are the indices of
// the n highest values, in descending order; equal values in any order.
void vask_partial_sort(int32_t n, int32_t count, int32_t* index, const float* values);

// The discriminant of the figures in ctx.loaded against the probe's; -1
// when the current kind is not 3.
float vask_prescreen_score(const VaskContext& ctx);

// The probe patch spectrum around the probe's reference point (64 rows of
// 34 floats).
void vask_prepare_block_correlation(const VaskContext& ctx, float* spectrum);
// Block correlation of the probe with the loaded template, 0 to about 1.
float vask_block_correlation(const VaskContext& ctx, float threshold, const float* spectrum);

// What the stages need of one template; the search drives real matches
// through it, tests drive fake scores.
class VaskSearchMatcher {
public:
    virtual ~VaskSearchMatcher() = default;
    // Block correlation of template i.
    virtual float correlate(int32_t i, float threshold) = 0;
    // Full match of template i, 0 to 1.5.
    virtual float fullMatch(int32_t i) = 0;
};

struct VaskSearchLimits {
    int32_t e, n2, f;
    float gate1, gate2, accept;
};

// The staging of a prescreened list: `prescreen` and `scores` hold one
// value per template, `n` is the candidate count and `m` the number of
// templates taking part. Returns the number of full matches run.
int32_t vask_run_search_stages(const VaskSearchLimits& lim, int32_t n, int32_t m, int32_t count, const float* prescreen,
                               float* scores, VaskSearchMatcher& matcher);
