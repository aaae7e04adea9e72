#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testsupport/sandbox.h"
#include "vask/graybmp.h"

namespace {

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool Exists(const std::string& path) { return std::ifstream(path).good(); }

std::string PathOf(const char* name) { return testsupport::sandboxDir() + "/" + name; }

std::vector<uint8_t> Pixels(int w, int h) {
    std::vector<uint8_t> p(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 37 + 11);
    return p;
}

// A strict reader: every header field, the palette, the padding and the rows.
void ExpectValidBitmap(const std::vector<uint8_t>& file, const std::vector<uint8_t>& pixels, int w, int h) {
    const size_t stride = (w + 3) / 4 * 4;
    ASSERT_EQ(file.size(), 1078 + stride * h);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(U32(file, 2), file.size());
    EXPECT_EQ(U32(file, 6), 0u);
    EXPECT_EQ(U32(file, 10), 1078u);
    EXPECT_EQ(U32(file, 14), 40u);
    EXPECT_EQ(static_cast<int32_t>(U32(file, 18)), w);
    EXPECT_EQ(static_cast<int32_t>(U32(file, 22)), h);  // positive: bottom-up
    EXPECT_EQ(U16(file, 26), 1);
    EXPECT_EQ(U16(file, 28), 8);
    EXPECT_EQ(U32(file, 30), 0u);
    EXPECT_EQ(U32(file, 34), stride * h);
    for (size_t at = 38; at < 54; at += 4) EXPECT_EQ(U32(file, at), 0u) << at;
    for (int i = 0; i < 256; ++i) {
        const size_t e = 54 + 4 * i;
        ASSERT_EQ(file[e], i);
        ASSERT_EQ(file[e + 1], i);
        ASSERT_EQ(file[e + 2], i);
        ASSERT_EQ(file[e + 3], 0);
    }
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) ASSERT_EQ(file[1078 + r * stride + c], pixels[r * w + c]) << r << "," << c;
        for (size_t c = w; c < stride; ++c) ASSERT_EQ(file[1078 + r * stride + c], 0) << "padding";
    }
}

TEST(WriteGrayBmp, SensorSizes) {
    struct Case {
        int w, h;
        size_t size;
    };
    for (const Case& c : {Case{96, 96, 10294}, Case{128, 128, 17462}}) {
        const auto pixels = Pixels(c.w, c.h);
        const std::string path = PathOf("sensor.bmp");
        ASSERT_EQ(WriteGrayBmp(path.c_str(), pixels.data(), c.w, c.h), 0);
        const auto file = ReadFile(path);
        EXPECT_EQ(file.size(), c.size);
        ExpectValidBitmap(file, pixels, c.w, c.h);
        EXPECT_EQ(file[54 + 4 * 200], 200);
    }
}

TEST(WriteGrayBmp, OddWidthsArePadded) {
    for (int w : {1, 2, 3, 5, 97, 130}) {
        const int h = 3;
        const auto pixels = Pixels(w, h);
        const std::string path = PathOf("odd.bmp");
        ASSERT_EQ(WriteGrayBmp(path.c_str(), pixels.data(), w, h), 0);
        ExpectValidBitmap(ReadFile(path), pixels, w, h);
    }
}

TEST(WriteGrayBmp, FailureLeavesNoFile) {
    const auto pixels = Pixels(4, 4);
    const std::string missing = PathOf("no/such/dir/x.bmp");
    EXPECT_EQ(WriteGrayBmp(missing.c_str(), pixels.data(), 4, 4), -1);
    EXPECT_FALSE(Exists(missing));
    const std::string path = PathOf("kept.bmp");
    ASSERT_EQ(WriteGrayBmp(path.c_str(), pixels.data(), 4, 4), 0);
    EXPECT_EQ(WriteGrayBmp(path.c_str(), pixels.data(), 70000, 4), -1);
    EXPECT_EQ(WriteGrayBmp(path.c_str(), nullptr, 4, 4), -1);
    EXPECT_EQ(ReadFile(path).size(), 1078u + 16);  // the earlier file is intact
    EXPECT_FALSE(Exists(path + ".tmp"));
}

TEST(NewGrayBmpHeader, InfoBlock) {
    uint8_t* info = NewGrayBmpHeader(128, 96);
    ASSERT_NE(info, nullptr);
    const std::vector<uint8_t> b(info, info + 1064);
    std::free(info);
    EXPECT_EQ(U32(b, 0), 40u);
    EXPECT_EQ(U32(b, 4), 128u);
    EXPECT_EQ(U32(b, 8), 96u);
    EXPECT_EQ(U32(b, 20), 128u * 96);
    EXPECT_EQ(U32(b, 40 + 4 * 200), 0x00C8C8C8u);
}

}  // namespace
