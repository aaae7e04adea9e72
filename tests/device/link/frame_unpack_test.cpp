#include <gtest/gtest.h>

#include "device/link/frame_unpack.h"
#include "device/link/grey_codes.h"
#include "frame_codes.h"

using namespace qvlink;
using linktest::MakeCodes;
using linktest::PackFrame;

namespace {

TEST(GreyCodes, TablesAndNibbleOrder) {
    const uint8_t grey3[8] = {255, 192, 160, 128, 96, 64, 32, 0};
    for (uint8_t c = 0; c < 8; ++c) {
        EXPECT_EQ(GreyFromCode(3, c), grey3[c]);
        EXPECT_EQ(CodeFromGrey(3, grey3[c]), c);
    }
    EXPECT_EQ(GreyFromCode(4, 0), 255);
    for (uint8_t k = 1; k < 16; ++k) {
        EXPECT_EQ(GreyFromCode(4, k), 240 - 16 * k);
        EXPECT_EQ(CodeFromGrey(4, uint8_t(240 - 16 * k)), k);
    }
    uint8_t px[2];
    const uint8_t b70[] = {0x70};
    UnpackPixelRows(b70, 3, px, 1);
    EXPECT_EQ(px[0], 255);  // low nibble: the upper row
    EXPECT_EQ(px[1], 0);
    const uint8_t bF0[] = {0xF0};
    UnpackPixelRows(bF0, 4, px, 1);
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[1], 0);
    const uint8_t b8F[] = {0x8F};  // bit 3 of a nibble does not count on 3-bit chips
    UnpackPixelRows(b8F, 3, px, 1);
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[1], 255);
}

struct Geometry {
    const char* name;
    QVFrameLayout layout;
};
void PrintTo(const Geometry& g, std::ostream* os) { *os << g.name; }
const Geometry kGeometries[] = {
    {"96x96 3-bit", {96, 96, 16, 3, false}},
    {"128x128 4-bit", {128, 128, 16, 4, true}},
    {"64x64 4-bit", {64, 64, 8, 4, true}},
};

class FrameRoundTrip : public ::testing::TestWithParam<Geometry> {
protected:
    QVFrameLayout l = GetParam().layout;
    std::vector<uint8_t> codes =
        MakeCodes(l, [&](int r, int c) { return (r * 31 + c * 17 + r * c) & l.codeMask(); });
    std::vector<uint8_t> pixels = std::vector<uint8_t>(l.rows * l.columns);

    QVUnpackResult Unpack(const std::vector<uint8_t>& block, uint32_t frame, uint32_t seed = 0xBEEF) {
        auth.SeedFrameAuthentication(seed, 0xAC010A01, linktest::kNoRegisters);
        return QVUnpackImageRows(block, l, pixels, auth, frame, false);
    }
    CQVFrameAuthentication auth;
};

TEST_P(FrameRoundTrip, UnpacksBitExactAndAuthenticates) {
    auto block = PackFrame(codes, l, 0xBEEF);
    EXPECT_EQ(block.size(), l.packetsEnd() + 9);
    ASSERT_EQ(Unpack(block, 3), QVUnpackResult::Authenticated);
    for (std::size_t i = 0; i < codes.size(); ++i)
        ASSERT_EQ(pixels[i], GreyFromCode(l.pixelBits, codes[i])) << "pixel " << i;
    EXPECT_TRUE(auth.IsFrameAuthenticated(3));
}

TEST_P(FrameRoundTrip, TamperingFailsTheFrame) {
    const auto good = PackFrame(codes, l, 0xBEEF);
    struct Tamper { const char* what; std::size_t at; uint8_t flip; QVUnpackResult result; };
    const std::size_t lastStripByte = l.packetsEnd() - 1;
    const Tamper tampers[] = {
        {"pixel bit in the first strip", 1, 0x01, QVUnpackResult::NotAuthentic},
        {"pixel bit in the last strip", lastStripByte, 0x10, QVUnpackResult::NotAuthentic},
        {"trailer bit", l.packetsEnd() + 8, 0x04, QVUnpackResult::NotAuthentic},
        {"last packet marker", (l.packetCount() - 1) * l.packetBytes(), 0x01, QVUnpackResult::NotChecked},
        {"end marker", l.packetsEnd(), 0x02, QVUnpackResult::NotChecked},
    };
    uint32_t frame = 10;
    for (const Tamper& t : tampers) {
        auto block = good;
        block[t.at] ^= t.flip;
        EXPECT_EQ(Unpack(block, frame), t.result) << t.what;
        EXPECT_FALSE(auth.IsFrameAuthenticated(frame)) << t.what;
        ++frame;
    }
    // A trailer made for another seed is a replay.
    EXPECT_EQ(Unpack(good, frame, 0xBEEE), QVUnpackResult::NotAuthentic);
    // The state is not disturbed by the failures.
    EXPECT_EQ(Unpack(good, ++frame), QVUnpackResult::Authenticated);
}

INSTANTIATE_TEST_SUITE_P(Geometries, FrameRoundTrip, ::testing::ValuesIn(kGeometries),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (char& ch : n) if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

TEST(FrameUnpack, MarkerValuedPixelBytesDoNotEndTheImage) {
    // Rows alternate codes 15 and 13, so every 4-bit pixel byte is 0xDF.
    const QVFrameLayout l{128, 128, 16, 4, true};
    auto codes = MakeCodes(l, [](int r, int) { return r % 2 ? 13 : 15; });
    auto block = PackFrame(codes, l, 42);
    ASSERT_EQ(block[l.packetsEnd() - 1], 0xDF);
    CQVFrameAuthentication auth;
    std::vector<uint8_t> pixels(l.rows * l.columns);
    auth.SeedFrameAuthentication(42, 0xAD010B00, linktest::kNoRegisters);
    EXPECT_EQ(QVUnpackImageRows(block, l, pixels, auth, 1, false), QVUnpackResult::Authenticated);
}

TEST(FrameUnpack, HistogramBeforeTrailerIsSkippedOnlyWherePresent) {
    const QVFrameLayout l{64, 64, 8, 4, true};
    auto codes = MakeCodes(l, [](int r, int c) { return (r + c) % 16; });
    auto plain = PackFrame(codes, l, 9);
    auto withHistogram = plain;
    std::vector<uint8_t> histogram(kBandHistogramBytes, 0x11);
    histogram[0] = kHistogramMarker;
    withHistogram.insert(withHistogram.begin() + l.packetsEnd(), histogram.begin(), histogram.end());

    std::vector<uint8_t> pixels(l.rows * l.columns);
    CQVFrameAuthentication auth;
    auth.SeedFrameAuthentication(9, 0xAD010B00, linktest::kNoRegisters);
    EXPECT_EQ(QVUnpackImageRows(withHistogram, l, pixels, auth, 1, false), QVUnpackResult::Authenticated);
    EXPECT_EQ(QVUnpackImageRows(plain, l, pixels, auth, 2, false), QVUnpackResult::Authenticated);

    QVFrameLayout noHistogramChip = l;
    noHistogramChip.histogramBeforeTrailer = false;
    EXPECT_EQ(QVUnpackImageRows(withHistogram, noHistogramChip, pixels, auth, 3, false),
              QVUnpackResult::NotChecked);
}

TEST(FrameUnpack, ShortInputIsRefusedWithoutWriting) {
    const QVFrameLayout l{96, 96, 16, 3, false};
    auto block = PackFrame(MakeCodes(l, [](int, int) { return 7; }), l, 1);
    CQVFrameAuthentication auth;
    std::vector<uint8_t> pixels(l.rows * l.columns, 0xAA);
    std::vector<uint8_t> cut(block.begin(), block.begin() + l.packetsEnd() - 1);
    EXPECT_EQ(QVUnpackImageRows(cut, l, pixels, auth, 1, false), QVUnpackResult::BadInput);
    EXPECT_EQ(pixels[0], 0xAA);
    std::vector<uint8_t> small(l.rows * l.columns - 1);
    EXPECT_EQ(QVUnpackImageRows(block, l, small, auth, 1, false), QVUnpackResult::BadInput);
    std::vector<uint8_t> noTrailer(block.begin(), block.end() - 1);
    EXPECT_EQ(QVUnpackImageRows(noTrailer, l, pixels, auth, 1, false), QVUnpackResult::NotChecked);
    EXPECT_EQ(pixels[0], 0);
}

TEST(FrameUnpack, TwoSensorsInterleavedKeepTheirOwnState) {
    const QVFrameLayout l{96, 96, 16, 3, false};
    auto blockA = PackFrame(MakeCodes(l, [](int r, int) { return r % 8; }), l, 111);
    auto blockB = PackFrame(MakeCodes(l, [](int, int c) { return c % 8; }), l, 222);
    CQVFrameAuthentication a, b;
    std::vector<uint8_t> pixels(l.rows * l.columns);
    a.SeedFrameAuthentication(111, 0xAC010A01, linktest::kNoRegisters);
    b.SeedFrameAuthentication(222, 0xAC010A01, linktest::kNoRegisters);
    EXPECT_EQ(QVUnpackImageRows(blockA, l, pixels, a, 1, false), QVUnpackResult::Authenticated);
    EXPECT_EQ(QVUnpackImageRows(blockB, l, pixels, b, 1, false), QVUnpackResult::Authenticated);
}

}  // namespace
