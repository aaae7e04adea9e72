#include "print_views.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <mutex>
#include <numbers>
#include <tuple>

#include "ofmatch/match.h"

namespace testviews {

PrintView::PrintView(emu::FingerGenerator& generator, uint32_t finger, uint32_t index, emu::SensorGeometry g)
    : print(generator.impression(finger, index, g)) {
    image = MatcherImage{static_cast<int16_t>(g.width), static_cast<int16_t>(g.height), 0, g.dpi == 500,
                         print.pixels.data()};
    ClearViewFeatures(&features);
    EXPECT_EQ(ExtractViewFeatures(&image, &features), 0);
}

PrintView::~PrintView() { FreeViewFeatures(&features); }

int32_t MatchTotal(const MatcherImage& image, const ViewFeatures& view) {
    FeatureMatchResult result;
    EXPECT_EQ(InitMatchResult(&result), 0);
    EXPECT_EQ(MatchImageToView(&image, &view, &result), 0);
    const int32_t total = result.totalScore;
    FreeMatchResult(&result);
    return total;
}

const Corpus& SharedCorpus(uint64_t seed, uint32_t fingers, uint32_t impressions, emu::SensorGeometry g) {
    using Key = std::tuple<uint64_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t>;
    static std::mutex lock;
    static std::map<Key, Corpus> corpora;
    std::lock_guard<std::mutex> hold(lock);
    Corpus& corpus = corpora[Key{seed, fingers, impressions, g.width, g.height, g.dpi}];
    if (corpus.empty()) {
        emu::FingerGenerator generator(seed);
        corpus.resize(fingers);
        for (uint32_t f = 0; f < fingers; ++f)
            for (uint32_t i = 0; i < impressions; ++i)
                corpus[f].push_back(std::make_unique<PrintView>(generator, f, i, g));
    }
    return corpus;
}

TrueOverlap TrueRelation(const emu::Impression& reference, const emu::Impression& probe) {
    const emu::SensorGeometry g = probe.geometry;
    const emu::Point2 c{g.width / 2.0, g.height / 2.0};
    const emu::Point2 a = reference.truth.toImage(probe.truth.toMaster(c));
    const emu::Point2 b = reference.truth.toImage(probe.truth.toMaster(emu::Point2{c.x + 20, c.y}));
    TrueOverlap relation{static_cast<int32_t>(std::lround(std::atan2(b.y - a.y, b.x - a.x) * 256 / std::numbers::pi)),
                         0.0};
    // Every fourth pixel of the probe's contact area, laid onto the reference.
    int32_t contact = 0, covered = 0;
    for (uint32_t y = 2; y < g.height; y += 4)
        for (uint32_t x = 2; x < g.width; x += 4) {
            if (!probe.truth.inContact(static_cast<int>(x), static_cast<int>(y))) continue;
            ++contact;
            const emu::Point2 p = reference.truth.toImage(probe.truth.toMaster(emu::Point2{x + 0.5, y + 0.5}));
            const int px = static_cast<int>(std::floor(p.x)), py = static_cast<int>(std::floor(p.y));
            covered += px >= 0 && py >= 0 && px < static_cast<int>(g.width) && py < static_cast<int>(g.height) &&
                       reference.truth.inContact(px, py);
        }
    relation.covered = contact > 0 ? static_cast<double>(covered) / contact : 0.0;
    return relation;
}

}  // namespace testviews
