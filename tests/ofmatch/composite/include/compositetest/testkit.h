#pragma once
// Templates for the composite tests: synthetic touches, hand-built pair
// records and an independent check of the graph invariants.
#include <cstdint>
#include <string>
#include <vector>

#include "ofmatch/composite.h"

namespace compositetest {

// A 128 x 128, 500-dpi touch of a synthetic finger (cached).
const MatcherImage& Touch(uint32_t finger, uint32_t impression);

// A pair record as linking would store it.
ViewPairRecord Pair(int16_t a, int16_t b, int16_t referenceArea, int16_t probeArea, int16_t overlap,
                    int32_t score = 300);

// A template of n slots in the given mode holding views filled with the
// touches 0.. of finger 7 (or, with blobsOnly, zero view blobs), linked by
// the given (a, b) pairs in order.
struct Link {
    int16_t a;
    int16_t b;
};
void Build(CompositeTemplate* t, int16_t n, int32_t mode, int16_t views, const std::vector<Link>& links,
           bool blobsOnly = false);

// Empty when the graph keeps every invariant of the template; else what is
// wrong.
std::string GraphFaults(const CompositeTemplate& t);

}  // namespace compositetest
