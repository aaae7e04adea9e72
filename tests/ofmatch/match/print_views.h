#pragma once
// Synthetic impressions as the matcher sees them: the image, its stored
// view features and its blobs.
#include <cstdint>
#include <memory>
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

// The views of fingers 0..fingers-1, impressions 0..impressions-1 of the
// generator with this seed, made once per test binary and shared by every
// test that asks for them.
using Corpus = std::vector<std::vector<std::unique_ptr<PrintView>>>;
const Corpus& SharedCorpus(uint64_t seed, uint32_t fingers, uint32_t impressions, emu::SensorGeometry g);

// Where the probe lies in the reference's frame by the generator's ground
// truth: rotation in turn units, and the share of the probe's contact area
// that the reference's contact area covers.
struct TrueOverlap {
    int32_t rotation;
    double covered;
};
TrueOverlap TrueRelation(const emu::Impression& reference, const emu::Impression& probe);

}  // namespace testviews
