#include "blob_fixture.h"

#include <gtest/gtest.h>

#include "emu/fingergen.h"

namespace blobtest {

void Configure128() { SetMatcherConfig(1, 128, 128, 0, 0); }

Print::Print() {
    emu::FingerGenerator generator(42);
    pixels = generator.impression(3, 1, emu::SensorGeometry{128, 128, 250}).pixels;
    image = MatcherImage{128, 128, 0, 0, pixels.data()};
}

const Print& SyntheticPrint() {
    static const Print print;
    return print;
}

std::vector<uint8_t> FeatureBlob(const Print& print) {
    Configure128();
    std::vector<uint8_t> blob(kFeatureBlob, 0xEE);
    EXPECT_EQ(WriteViewFeatureBlob(&print.image, blob.data(), blob.size()), 0);
    return blob;
}

std::vector<uint8_t> ImageBlob(const Print& print) {
    Configure128();
    std::vector<uint8_t> blob(kImageBlob, 0xEE);
    EXPECT_EQ(WriteViewImageBlob(&print.image, blob.data(), blob.size()), 0);
    return blob;
}

}  // namespace blobtest
