#pragma once
// Synthetic impressions as the matcher sees them: the image, its stored
// view features and its blobs.
#include <cstdint>
#include <vector>

#include "emu/fingergen.h"
#include "ofmatch/blobs.h"
#include "ofmatch/image.h"

namespace testviews {

struct PrintView {
    emu::Impression print;
    MatcherImage image{};
    ViewFeatures features{};
    PrintView(emu::FingerGenerator& generator, uint32_t finger, uint32_t index, emu::SensorGeometry g);
    ~PrintView();
    PrintView(const PrintView&) = delete;
    PrintView& operator=(const PrintView&) = delete;
};

// Total score of the image against the view.
int32_t MatchTotal(const MatcherImage& image, const ViewFeatures& view);

}  // namespace testviews
