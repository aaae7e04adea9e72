#include "print_views.h"

#include <gtest/gtest.h>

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

}  // namespace testviews
