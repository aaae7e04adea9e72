// Known answers were computed once by a separate implementation written from
// the description of the fold, so that a mistake made alike on the packing
// and the checking side cannot hide.
#include <array>
#include <gtest/gtest.h>

#include "device/link/frame_auth.h"
#include "frame_codes.h"

using namespace qvlink;
using linktest::MakeCodes;

namespace {

std::array<uint8_t, 8> TrailerOf(const std::vector<uint8_t>& block, const QVFrameLayout& l) {
    std::array<uint8_t, 8> t{};
    EXPECT_EQ(block.size(), l.packetsEnd() + 9);
    EXPECT_EQ(block[l.packetsEnd()], kImageEndMarker);
    std::copy_n(block.begin() + l.packetsEnd() + 1, 8, t.begin());
    return t;
}

TEST(FrameAuthKnownAnswers, SeedExpansionAndRegisterWord) {
    FrameAuthFold fold;
    fold.SeedModeZero(0);
    EXPECT_EQ(fold.running(), 0x6316513131636163ull);
    std::array<uint8_t, 64> regs{};
    for (int i = 0; i < 64; ++i) regs[i] = uint8_t(i * 13);
    EXPECT_EQ(FrameAuthRegisterWord(regs), 0x9AD0C258u);
}

TEST(FrameAuthKnownAnswers, TrailersOfWholeFrames) {
    const QVFrameLayout l96{96, 96, 16, 3, false};
    auto b96 = linktest::PackFrame(MakeCodes(l96, [](int r, int c) { return (r * 7 + c * 3 + r * c) % 8; }),
                                   l96, 0x12345678);
    EXPECT_EQ(TrailerOf(b96, l96), (std::array<uint8_t, 8>{0x53, 0x15, 0x11, 0x56, 0x51, 0x55, 0x15, 0x65}));

    const QVFrameLayout l64{64, 64, 8, 4, true};
    auto b64 = linktest::PackFrame(MakeCodes(l64, [](int r, int c) { return (r * 3 + c * c) % 16; }), l64,
                                   0xA5A5A5A5);
    EXPECT_EQ(TrailerOf(b64, l64), (std::array<uint8_t, 8>{0x15, 0x53, 0x15, 0x13, 0x56, 0x63, 0x61, 0x51}));

    const QVFrameLayout l128{128, 128, 16, 4, true};
    std::array<uint8_t, 64> regs{};
    for (int i = 0; i < 64; ++i) regs[i] = uint8_t(i * 13);
    FrameAuthFold fold;
    fold.SeedModeOne(FrameAuthRegisterWord(regs), 0xCAFEBABE);
    std::vector<uint8_t> b128;
    ASSERT_TRUE(PackImagePackets(MakeCodes(l128, [](int r, int c) { return (r * 5 + c * 11 + (r ^ c)) % 16; }),
                                 l128, fold, b128));
    AppendFrameTrailer(fold, b128);
    EXPECT_EQ(TrailerOf(b128, l128), (std::array<uint8_t, 8>{0x27, 0x70, 0x23, 0x46, 0x24, 0x67, 0x43, 0x51}));
}

TEST(FrameAuthMode, ChosenByChipRevAndRegister41) {
    struct Case { uint32_t rev; uint8_t r41; FrameAuthMode mode; };
    const Case cases[] = {
        {0xAD010A01, 0x00, FrameAuthMode::One},  {0xAD010AFF, 0xBF, FrameAuthMode::One},
        {0xAD010A01, 0x40, FrameAuthMode::Zero}, {0xAD010B00, 0x00, FrameAuthMode::Zero},
        {0xAC010A01, 0x00, FrameAuthMode::Zero}, {0xAF010B02, 0x00, FrameAuthMode::Zero},
    };
    for (const Case& c : cases) EXPECT_EQ(SelectFrameAuthMode(c.rev, c.r41), c.mode) << std::hex << c.rev;
}

// Records good trailers for the frame numbers given, bad ones for the rest.
void Feed(CQVFrameAuthentication& auth, uint32_t frame, bool good) {
    auth.SeedFrameAuthentication(0x1234, 0xAC010A01, linktest::kNoRegisters);
    FrameAuthFold expect;
    expect.SeedModeZero(0x1234);
    std::array<uint8_t, 8> t{};
    expect.EncodeTrailer(t);
    if (!good) t[3] ^= 0x01;
    EXPECT_EQ(auth.CheckFrameTrailer(t, frame, false), good);
}

TEST(FrameAuthRecord, EachFrameCountsOnlyByItsOwnTrailer) {
    CQVFrameAuthentication auth;
    EXPECT_FALSE(auth.IsFrameAuthenticated(1));
    Feed(auth, 9, false);
    Feed(auth, 10, true);
    EXPECT_FALSE(auth.IsFrameAuthenticated(9));  // a later good frame vouches for no earlier one
    EXPECT_TRUE(auth.IsFrameAuthenticated(10));
    EXPECT_FALSE(auth.IsFrameAuthenticated(11));
    Feed(auth, 11, true);
    Feed(auth, 12, false);
    EXPECT_TRUE(auth.IsFrameAuthenticated(10));
    EXPECT_TRUE(auth.IsFrameAuthenticated(11));
    EXPECT_FALSE(auth.IsFrameAuthenticated(12));
    EXPECT_FALSE(auth.IsFrameAuthenticated(0));
    Feed(auth, 11 + 64, true);
    EXPECT_TRUE(auth.IsFrameAuthenticated(11));   // still inside the remembered window
    Feed(auth, 11 + 65, true);
    EXPECT_FALSE(auth.IsFrameAuthenticated(11));  // fell out of it
    EXPECT_TRUE(auth.IsFrameAuthenticated(11 + 64));
}

TEST(FrameAuthRecord, SimulatorFramesCountAsAuthenticated) {
    CQVFrameAuthentication auth;
    auth.SeedFrameAuthentication(77, 0xAC010A01, linktest::kNoRegisters);
    const std::array<uint8_t, 8> garbage{1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_TRUE(auth.CheckFrameTrailer(garbage, 5, true));
    EXPECT_TRUE(auth.IsFrameAuthenticated(5));
}

TEST(CommandGuard, OnlyTheGuardWordPasses) {
    EXPECT_TRUE(CheckCommandGuard(CommandGuard()));
    for (int bit = 0; bit < 32; ++bit) EXPECT_FALSE(CheckCommandGuard(CommandGuard() ^ (1u << bit)));
}

}  // namespace
