#include <gtest/gtest.h>

#include <set>

#include "device/link/frame_unpack.h"
#include "device/link/grey_codes.h"
#include "emu/analog_response.h"
#include "emu/board.h"
#include "host_side.h"

using namespace emu;
using namespace boardtest;

namespace {

class BoardTest : public ::testing::Test {
protected:
    std::vector<uint8_t> Drain() {
        std::vector<uint8_t> out(board.queued());
        out.resize(board.Read(out));
        return out;
    }
    std::vector<uint8_t> RegisterSet() {
        board.Write(RequestRegisterSet());
        return Drain();
    }
    uint8_t DetectBit() { return RegisterSet()[2 * 27 + 1] & 1; }
    std::vector<uint8_t> Frame(uint32_t seed) {
        board.Write(SeedPairs(seed));
        board.Write(TriggerOneShot());
        return Drain();
    }

    Board board{PlessorFamily(), BoardOptions{}};
    const qvlink::QVFrameLayout layout{96, 96, 16, 3, false};
};

TEST_F(BoardTest, RegisterSetHasTheBlockLayoutAndTheChipIdentity) {
    auto set = RegisterSet();
    ASSERT_TRUE(IsRegisterSet37(set));
    for (uint8_t i = 0; i < 37; ++i) EXPECT_EQ(set[2 * i], 0x80 | i);
    struct Expect { uint8_t index; uint8_t value; };
    const Expect expect[] = {
        {kThreshold, 127},  // a chip fresh from reset is not configured
        {10, 0x34}, {24, 0x28},  // family defaults
        {29, 0x31}, {30, 0x00}, {31, 1},  // id, type, revision
        {32, 0x00}, {33, 0x20}, {34, 0x00},
    };
    for (const Expect& e : expect) EXPECT_EQ(set[2 * e.index + 1], e.value) << int(e.index);
    // The seed registers write a latch; they never change what reads back.
    board.Write(SeedPairs(0xFFFFFFFF));
    EXPECT_EQ(RegisterSet(), set);
    EXPECT_EQ(board.stats().registerBlocks, 2u);
}

TEST_F(BoardTest, FramesComeOnlyWhileAFingerTouches) {
    EXPECT_TRUE(Frame(1).empty());
    EXPECT_EQ(board.stats().triggersWithoutFinger, 1u);

    board.PlaceFinger();
    auto image = Frame(0x0BADCAFE);
    ASSERT_EQ(image.size(), 4697u);
    for (int p = 0; p < 6; ++p) EXPECT_EQ(image[p * 769], 0xE0 + p);
    EXPECT_EQ(image[4614], 0xDF);
    EXPECT_TRUE(IsRegisterSet37({image.data() + 4623, 74}));

    board.Write(Pairs({{kMode152, 0x2B}}));  // histogram mode bits
    auto histogram = Frame(2);
    ASSERT_EQ(histogram.size(), 91u);
    EXPECT_EQ(histogram[0], 0xDE);
    EXPECT_TRUE(IsRegisterSet37({histogram.data() + 17, 74}));

    board.LiftFinger();
    EXPECT_TRUE(Frame(3).empty());
}

TEST_F(BoardTest, ImageUnpacksAndAuthenticatesWithTheLatchedSeed) {
    board.PlaceFinger();
    auto image = Frame(0x12345678);
    std::vector<uint8_t> pixels(96 * 96);
    qvlink::CQVFrameAuthentication host;
    const uint8_t shadow[64] = {};
    host.SeedFrameAuthentication(0x12345678, board.chipRev(), shadow);
    EXPECT_EQ(qvlink::QVUnpackImageRows(image, layout, pixels, host, 1, false),
              qvlink::QVUnpackResult::Authenticated);

    // A trailer made with another seed than the host wrote is a replay.
    auto stale = Frame(0x12345679);
    host.SeedFrameAuthentication(0x12345678, board.chipRev(), shadow);
    EXPECT_EQ(qvlink::QVUnpackImageRows(stale, layout, pixels, host, 2, false),
              qvlink::QVUnpackResult::NotAuthentic);
}

TEST_F(BoardTest, ImpressionsAreQuantisedForGainControlAndChangePerTouch) {
    board.PlaceFinger();
    auto first = Frame(1);
    auto again = Frame(1);
    EXPECT_EQ(first, again);  // one touch, one impression
    board.PlaceFinger();
    auto second = Frame(1);
    EXPECT_NE(std::vector<uint8_t>(first.begin(), first.begin() + 4614),
              std::vector<uint8_t>(second.begin(), second.begin() + 4614));

    // The pixels are the rendered finger, half a turn round as the chip
    // sits in its sensor, through the analog chain at the reset settings;
    // over the central 64 x 64 both extremes are well used and neither
    // takes over.
    std::vector<uint8_t> pixels(96 * 96);
    qvlink::CQVFrameAuthentication host;
    qvlink::QVUnpackImageRows(first, layout, pixels, host, 1, false);
    std::vector<uint8_t> rendered(96 * 96);
    MakeRidgePatternSource(1)->Render(1, 96, 96, rendered);  // the board's default finger, first touch
    const auto& family = PlessorFamily();
    const AnalogResponse response(family.analog, ReadAnalogSettings(family.analog, family.resetValues), 3);
    for (std::size_t i = 0; i < rendered.size(); ++i)
        ASSERT_EQ(pixels[i], qvlink::GreyFromCode(3, response.Code(rendered[rendered.size() - 1 - i]))) << "pixel " << i;
    unsigned white = 0, black = 0;
    for (int r = 16; r < 80; ++r)
        for (int c = 16; c < 80; ++c) {
            white += pixels[r * 96 + c] == 255;
            black += pixels[r * 96 + c] == 0;
        }
    EXPECT_GT(white, 4096u * 20 / 100);
    EXPECT_LT(white, 4096u * 60 / 100);
    EXPECT_GT(black, 4096u * 20 / 100);
    EXPECT_LT(black, 4096u * 60 / 100);
}

TEST_F(BoardTest, SyntheticFingerIsTheSameFingerOnEveryBoardAndNewAtEveryTouch) {
    Board other{PlessorFamily(), BoardOptions{}};
    board.SetImageSource(MakeSyntheticFingerSource(7, PlessorFamily().dpi));
    other.SetImageSource(MakeSyntheticFingerSource(7, PlessorFamily().dpi));
    auto image = [&](Board& b) {
        b.Write(SeedPairs(1));
        b.Write(TriggerOneShot());
        std::vector<uint8_t> frame(b.queued());
        frame.resize(b.Read(frame));
        std::vector<uint8_t> pixels(96 * 96);
        qvlink::CQVFrameAuthentication host;
        const uint8_t shadow[64] = {};
        host.SeedFrameAuthentication(1, b.chipRev(), shadow);
        EXPECT_EQ(qvlink::QVUnpackImageRows(frame, layout, pixels, host, 1, false),
                  qvlink::QVUnpackResult::Authenticated);
        return pixels;
    };
    board.PlaceFinger();
    other.PlaceFinger();
    const auto first = image(board);
    EXPECT_EQ(first, image(other));

    // It is a print, not the ridge pattern: both ends of the grey scale are
    // well used inside the window, and the next touch is another impression.
    std::vector<uint8_t> pattern(96 * 96);
    MakeRidgePatternSource(7)->Render(1, 96, 96, pattern);
    EXPECT_NE(first, pattern);
    std::set<uint8_t> levels(first.begin(), first.end());
    EXPECT_GE(levels.size(), 6u);
    board.PlaceFinger();
    EXPECT_NE(first, image(board));
}

TEST_F(BoardTest, HistogramCountsTheCodesOfItsWindow) {
    board.PlaceFinger();
    // Window bands 1-4, columns 16-83 (left 4, right 20 in units of four).
    board.Write(Pairs({{19, 1}, {20, 4}, {21, 4}, {22, 20}, {kMode152, 0x2B}}));
    auto h = Frame(5);
    unsigned total = 0;
    for (int bin = 0; bin < 8; ++bin) total += h[1 + 2 * bin] | h[2 + 2 * bin] << 7;
    EXPECT_EQ(total, 64u * 68u);
}

TEST_F(BoardTest, DetectComparatorFollowsThresholdResistorAndFinger) {
    struct Case { uint8_t resistor, threshold; bool finger; uint8_t bit; };
    const Case cases[] = {
        {7, 90, false, 1}, {7, 91, false, 0}, {6, 60, false, 1}, {6, 61, false, 0},
        {5, 30, false, 1}, {5, 31, false, 0}, {0, 1, false, 0},  {0, 0, false, 1},
        {7, 120, true, 1}, {7, 121, true, 0}, {0, 100, true, 1},
    };
    for (const Case& c : cases) {
        if (c.finger) board.PlaceFinger();
        else board.LiftFinger();
        board.Write(Pairs({{kRefResist, c.resistor}, {kThreshold, c.threshold}}));
        EXPECT_EQ(DetectBit(), c.bit) << int(c.resistor) << "/" << int(c.threshold) << "/" << c.finger;
    }
    board.LiftFinger();
    board.SetTripPoint(126);
    board.Write(Pairs({{kRefResist, 7}, {kThreshold, 126}}));
    EXPECT_EQ(DetectBit(), 1);
}

TEST_F(BoardTest, ResetsAndPowerActOnEdges) {
    board.Write(Pairs({{kThreshold, 50}, {kReg128, 0x01}}));
    EXPECT_EQ(board.ReadBack(kThreshold), 127);
    board.Write(Pairs({{kThreshold, 50}, {kReg128, 0x01}}));  // bit held high: no new edge
    EXPECT_EQ(board.ReadBack(kThreshold), 50);
    board.Write(Pairs({{kReg129, 0x02}, {kReg129, 0x02}}));   // one edge, one block
    EXPECT_EQ(Drain().size(), 74u);

    board.Write(RequestRegisterSet());
    board.SetPower(false);
    EXPECT_EQ(board.queued(), 0u);
    board.Write(RequestRegisterSet());  // an unpowered chip answers nothing
    EXPECT_EQ(board.queued(), 0u);
    board.SetPower(true);
    EXPECT_EQ(board.ReadBack(kThreshold), 127);
}

TEST_F(BoardTest, StreamIsAByteStreamAndHeldFingerLiftsByItself) {
    board.PlaceFinger(2);
    board.Write(SeedPairs(9));
    board.Write(TriggerOneShot());
    board.Write(TriggerOneShot());
    board.Write(TriggerOneShot());
    EXPECT_EQ(board.stats().imageFrames, 2u);
    EXPECT_FALSE(board.fingerPresent());
    std::vector<uint8_t> part(100);
    EXPECT_EQ(board.Read(part), 100u);
    EXPECT_EQ(part[0], 0xE0);
    EXPECT_EQ(board.queued(), 2 * 4697u - 100);
    std::vector<uint8_t> rest(5000);
    EXPECT_EQ(board.Read(rest), 5000u);
    EXPECT_EQ(rest[4697 - 100], 0xE0);  // the second frame follows without a gap

    // Bytes that do not start a pair are skipped one at a time.
    board.Write(std::vector<uint8_t>{0x05, 0x81, 0x02});
    EXPECT_EQ(board.stats().protocolErrors, 1u);
    EXPECT_EQ(board.stats().registerBlocks, 1u);
}

}  // namespace
