#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "compositetest/testkit.h"
#include "ofmatch/blobs.h"

namespace {

using namespace compositetest;

std::vector<uint8_t> MapBlob(const MatcherImage& image) {
    std::vector<uint8_t> blob(static_cast<size_t>(OrientationMapBlobSize()));
    EXPECT_EQ(WriteOrientationMapBlob(&image, blob.data(), blob.size()), 0);
    return blob;
}

TEST(CompositePrescore, TakesTheBestAndLargestOverTheViews) {
    CompositeTemplate whole, single;
    Build(&whole, 5, 1, 4, {});
    const std::vector<uint8_t> probe = MapBlob(Touch(9, 0));
    int32_t best = -1, difference = -1;
    ASSERT_EQ(PrescoreImageToComposite(probe.data(), probe.size(), &whole, &best, &difference, 1), 0);

    // The same as the extremes over one-view templates of each view.
    int32_t bestOfSingles = INT32_MIN, largestOfSingles = INT32_MIN;
    for (uint32_t v = 0; v < 4; ++v) {
        ASSERT_EQ(CreateCompositeTemplate(1, 1, &single), 0);
        ASSERT_EQ(AddView(&single, &Touch(7, v), "one"), 0);
        int32_t b = 0, d = 0;
        ASSERT_EQ(PrescoreImageToComposite(probe.data(), probe.size(), &single, &b, &d, 1), 0);
        bestOfSingles = std::max(bestOfSingles, b);
        largestOfSingles = std::max(largestOfSingles, d);
        FreeCompositeTemplate(&single);
    }
    EXPECT_EQ(best, bestOfSingles);
    EXPECT_EQ(difference, largestOfSingles);

    // A view's own map: the difference to that view is 0, the best at least
    // what any other probe reaches against it.
    const std::vector<uint8_t> own = MapBlob(Touch(7, 0));
    CompositeTemplate one;
    ASSERT_EQ(CreateCompositeTemplate(1, 1, &one), 0);
    ASSERT_EQ(AddView(&one, &Touch(7, 0), "one"), 0);
    int32_t selfBest = 0, selfDifference = -1, otherBest = 0, otherDifference = 0;
    ASSERT_EQ(PrescoreImageToComposite(own.data(), own.size(), &one, &selfBest, &selfDifference, 1), 0);
    ASSERT_EQ(PrescoreImageToComposite(probe.data(), probe.size(), &one, &otherBest, &otherDifference, 1), 0);
    EXPECT_EQ(selfDifference, 0);
    EXPECT_GE(selfBest, otherBest);
    FreeCompositeTemplate(&one);
    FreeCompositeTemplate(&whole);
}

TEST(CompositePrescore, EmptyTemplateAndBadProbe) {
    CompositeTemplate t;
    ASSERT_EQ(CreateCompositeTemplate(5, 1, &t), 0);
    std::vector<uint8_t> probe = MapBlob(Touch(9, 0));
    int32_t best = 7, difference = 7;
    EXPECT_EQ(PrescoreImageToComposite(probe.data(), probe.size(), &t, &best, &difference, 1), 0);
    EXPECT_EQ(best, 0);
    EXPECT_EQ(difference, 0);
    EXPECT_EQ(PrescoreImageToComposite(probe.data(), 100, &t, &best, &difference, 1), -1);
    probe[0] = 31;  // not the configured map
    EXPECT_EQ(PrescoreImageToComposite(probe.data(), probe.size(), &t, &best, &difference, 1), -1);
    FreeCompositeTemplate(&t);
}

}  // namespace
