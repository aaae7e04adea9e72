#include <gtest/gtest.h>

#include <random>
#include <string_view>
#include <vector>

#include "core/crc32.h"

namespace {

uint32_t CrcOf(const void* data, std::size_t n) {
    CQVCrc32 crc;
    crc.Reset();
    return crc.Update(data, static_cast<int32_t>(n));
}

// The algorithm bit by bit, as its definition reads.
uint32_t BitwiseCrc(const uint8_t* p, std::size_t n) {
    uint32_t r = 0xFFFFFFFF;
    for (std::size_t i = 0; i < n; ++i) {
        r ^= uint32_t{p[i]} << 24;
        for (int b = 0; b < 8; ++b) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
    }
    return r;
}

TEST(Crc32, CheckValueAndEmpty) {
    const std::string_view digits = "123456789";
    EXPECT_EQ(CrcOf(digits.data(), digits.size()), 0x0376E6E7u);
    EXPECT_EQ(CrcOf("", 0), 0xFFFFFFFFu);
}

TEST(Crc32, ResetReturnsOldRegisterAndNonPositiveLengthsChangeNothing) {
    CQVCrc32 crc;
    crc.Reset();
    const uint32_t after = crc.Update("123456789", 9);
    EXPECT_EQ(crc.Update("x", 0), after);
    EXPECT_EQ(crc.Update("x", -5), after);
    EXPECT_EQ(crc.Reset(), after);
    EXPECT_EQ(crc.Value(), 0xFFFFFFFFu);
}

TEST(Crc32, AgreesWithBitwiseDefinitionForEveryLengthAndSplit) {
    std::mt19937 gen(7);
    std::vector<uint8_t> data(300);
    for (auto& b : data) b = static_cast<uint8_t>(gen());
    for (std::size_t n = 0; n <= 70; ++n) {
        const uint32_t expected = BitwiseCrc(data.data() + 3, n);
        ASSERT_EQ(CrcOf(data.data() + 3, n), expected) << "length " << n;
        for (std::size_t cut = 0; cut <= n; cut += 5) {
            CQVCrc32 crc;
            crc.Reset();
            crc.Update(data.data() + 3, static_cast<int32_t>(cut));
            ASSERT_EQ(crc.Update(data.data() + 3 + cut, static_cast<int32_t>(n - cut)), expected)
                << "length " << n << " cut " << cut;
        }
    }
}

}  // namespace
