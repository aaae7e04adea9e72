#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "device/link/firmware_image.h"

using namespace qvlink;

TEST(FirmwareImage, CrcCheckValueAndImageRecognition) {
    constexpr std::string_view check = "123456789";
    EXPECT_EQ(Crc32Mpeg2({reinterpret_cast<const uint8_t*>(check.data()), check.size()}), 0x0376E6E7u);

    std::vector<uint8_t> image(FirmwareImage().begin(), FirmwareImage().end());
    EXPECT_EQ(Crc32Mpeg2(image), FirmwareImageCrc());
    EXPECT_TRUE(IsFirmwareImage(image));
    image[200] ^= 0x20;
    EXPECT_FALSE(IsFirmwareImage(image));
    image[200] ^= 0x20;
    image.pop_back();
    EXPECT_FALSE(IsFirmwareImage(image));
}
