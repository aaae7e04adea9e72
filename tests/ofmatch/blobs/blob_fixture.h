#pragma once
// Blobs of a synthetic print for the blob tests.
#include <cstdint>
#include <vector>

#include "ofmatch/blobs.h"

namespace blobtest {

constexpr int kMapBlob = 1026;      // 128 x 128
constexpr int kBlockOffset = 1026;  // the LandmarkBlock in a ViewFeatureBlob
constexpr int kFeatureBlob = 1366;
constexpr int kImageBlob = 17422;

// A 128 x 128, 250-dpi print with landmarks, the configuration set for it.
struct Print {
    std::vector<uint8_t> pixels;
    MatcherImage image;
    Print();
};

const Print& SyntheticPrint();
std::vector<uint8_t> FeatureBlob(const Print& print);
std::vector<uint8_t> ImageBlob(const Print& print);
void Configure128();

}  // namespace blobtest
