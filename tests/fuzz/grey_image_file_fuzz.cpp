// An image file a user hands the emulated board (the file reader takes the
// same way through its bytes): a refusal always says why, and an image taken
// is within the bound, of the size its header gives, and of grey levels the
// file holds. Taken images come out the same after a round trip through PGM.
#include <algorithm>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "emu/grey_image_file.h"
#include "fuzz_support.h"

namespace {

std::vector<uint8_t> AsPgm(const emu::GreyImage& image) {
    const std::string header = "P5\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
    std::vector<uint8_t> out(header.begin(), header.end());
    out.insert(out.end(), image.pixels.begin(), image.pixels.end());
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> file(data, size);
    std::string why;
    const auto image = emu::DecodeGreyImage(file, &why);

    if (!image) {
        FUZZ_CHECK(!why.empty());
        return 0;
    }
    FUZZ_CHECK(image->width >= 1 && image->width <= emu::kMaxImageSide);
    FUZZ_CHECK(image->height >= 1 && image->height <= emu::kMaxImageSide);
    FUZZ_CHECK(image->pixels.size() == std::size_t(image->width) * image->height);

    const auto layout = emu::ReadGreyImageLayout(file.first(std::min<size_t>(size, 64 * 1024)), nullptr);
    FUZZ_CHECK(layout && layout->width == image->width && layout->height == image->height);
    if (layout->palette.empty()) {
        // A PGM's pixels are its bytes.
        FUZZ_CHECK(std::equal(image->pixels.begin(), image->pixels.end(), data + layout->pixelsAt));
    } else {
        const std::set<uint8_t> greys(layout->palette.begin(), layout->palette.end());
        for (uint8_t g : image->pixels) FUZZ_CHECK(greys.count(g));
    }

    const auto again = emu::DecodeGreyImage(AsPgm(*image), nullptr);
    FUZZ_CHECK(again && again->pixels == image->pixels && again->height == image->height);
    return 0;
}
