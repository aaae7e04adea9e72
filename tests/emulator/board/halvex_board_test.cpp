// The emulated Halvex board: its blocks for both register counts and both
// resolutions, histograms per band as running totals, combined frames whose
// histogram counts their own pixels, and frame authentication in both modes.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "device/link/frame_unpack.h"
#include "device/link/grey_codes.h"
#include "emu/board.h"
#include "host_side.h"

using namespace emu;
using namespace boardtest;

namespace {

constexpr uint8_t kResolution151 = 23, kMode41 = 41;
constexpr uint8_t kWindowTop = 19, kWindowBottom = 20, kWindowLeft = 21, kWindowRight = 22;
constexpr uint8_t kLowResolutionBit = 0x20;
// 152: bits 0, 1 and 3 histogram, bit 2 one per band; 2 an image with its histogram.
constexpr uint8_t kHistogramMode = 0x0B, kBandsMode = 0x0F, kImageMode = 0x00, kCombinedMode = 0x02;

class HalvexBoard {
public:
    explicit HalvexBoard(uint8_t id) : board(*HalvexFamily(id)) { board.PlaceFinger(); }

    std::vector<uint8_t> Frame(uint8_t mode, uint32_t seed = 1) {
        board.Write(Pairs({{kMode152, mode}}));
        board.Write(SeedPairs(seed));
        board.Write(TriggerOneShot());
        std::vector<uint8_t> out(board.queued());
        out.resize(board.Read(out));
        return out;
    }
    void Window(uint8_t top, uint8_t bottom, uint8_t left, uint8_t right) {
        board.Write(Pairs({{kWindowTop, top}, {kWindowBottom, bottom}, {kWindowLeft, left}, {kWindowRight, right}}));
    }
    void LowResolution(bool on) {
        board.Write(Pairs({{kResolution151, uint8_t(on ? 0x08 | kLowResolutionBit : 0x08)}}));
    }
    // The host's image of the registers, as a register set reports them.
    std::array<uint8_t, 64> Registers() const {
        std::array<uint8_t, 64> image{};
        for (uint8_t i = 0; i < board.family().blockPairs; ++i) image[i] = board.ReadBack(i);
        return image;
    }

    Board board;
};

// The 16 bins of the 33-byte histogram at `at`.
std::array<uint32_t, 16> BinsAt(const std::vector<uint8_t>& block, std::size_t at) {
    std::array<uint32_t, 16> bins{};
    for (std::size_t k = 0; k < 16; ++k) bins[k] = block[at + 1 + 2 * k] | uint32_t(block[at + 2 + 2 * k]) << 7;
    return bins;
}

bool RegisterSetAt(const std::vector<uint8_t>& block, std::size_t at, uint8_t pairs) {
    if (block.size() != at + 2u * pairs) return false;
    for (uint8_t i = 0; i < pairs; ++i)
        if (block[at + 2 * i] != (0x80 | i)) return false;
    return true;
}

TEST(HalvexBoardTest, BlocksByRegisterCountResolutionAndMode) {
    struct Case {
        uint8_t id;
        bool low;
        uint8_t mode;
        std::size_t length;
        std::vector<std::size_t> histogramsAt;
        std::size_t packets, packetBytes, endMarkerAt, registersAt;
    };
    const Case cases[] = {
        {0x45, false, kHistogramMode, 153, {0}, 0, 0, 0, 33},
        {0x41, false, kHistogramMode, 147, {0}, 0, 0, 0, 33},
        {0x45, false, kBandsMode, 252, {0, 33, 66, 99}, 0, 0, 0, 132},
        {0x41, true, kBandsMode, 246, {0, 33, 66, 99}, 0, 0, 0, 132},
        {0x45, false, kImageMode, 8329, {}, 8, 1025, 8200, 8209},
        {0x41, false, kImageMode, 8323, {}, 8, 1025, 8200, 8209},
        {0x45, false, kCombinedMode, 8362, {8200}, 8, 1025, 8233, 8242},
        {0x41, false, kCombinedMode, 8356, {8200}, 8, 1025, 8233, 8242},
        {0x45, true, kImageMode, 2185, {}, 8, 257, 2056, 2065},
        {0x41, true, kImageMode, 2179, {}, 8, 257, 2056, 2065},
        {0x45, true, kCombinedMode, 2218, {2056}, 8, 257, 2089, 2098},
        {0x41, true, kCombinedMode, 2212, {2056}, 8, 257, 2089, 2098},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << std::hex << int(c.id) << " mode " << int(c.mode) << std::dec
                                        << (c.low ? " at 250 dpi" : " at 500 dpi"));
        HalvexBoard h(c.id);
        const uint8_t pairs = c.id > 0x44 ? 60 : 57;
        h.LowResolution(c.low);
        h.Window(2, 5, 8, 23);
        const auto block = h.Frame(c.mode);
        ASSERT_EQ(block.size(), c.length);
        for (std::size_t at : c.histogramsAt) EXPECT_EQ(block[at], 0xDE) << at;
        for (std::size_t p = 0; p < c.packets; ++p) EXPECT_EQ(block[p * c.packetBytes], 0xE0 + p) << p;
        if (c.endMarkerAt) {
            EXPECT_EQ(block[c.endMarkerAt], 0xDF);
        }
        EXPECT_TRUE(RegisterSetAt(block, c.registersAt, pairs));

        h.board.Write(RequestRegisterSet());
        std::vector<uint8_t> set(h.board.queued());
        set.resize(h.board.Read(set));
        EXPECT_TRUE(RegisterSetAt(set, 0, pairs));
        EXPECT_EQ(set[2 * 29 + 1], c.id);
    }
}

TEST(HalvexBoardTest, BandHistogramsAreRunningTotalsOfTheWindow) {
    for (bool low : {false, true}) {
        SCOPED_TRACE(low ? "250 dpi" : "500 dpi");
        HalvexBoard h(0x45);
        h.LowResolution(low);
        // Columns 32 to 95; at 250 dpi the window ends with the image's column 63.
        h.Window(2, 5, 8, 23);
        const std::size_t bandRows = low ? 8 : 16, windowColumns = low ? 32 : 64;
        const auto bands = h.Frame(kBandsMode);
        ASSERT_EQ(bands.size(), 252u);
        std::array<uint32_t, 16> last{};
        for (std::size_t band = 0; band < 4; ++band) {
            const auto bins = BinsAt(bands, 33 * band);
            uint32_t pixels = 0;
            for (std::size_t k = 0; k < 16; ++k) {
                EXPECT_GE(bins[k], last[k]) << "band " << band << " bin " << k;
                pixels += bins[k];
            }
            EXPECT_EQ(pixels, (band + 1) * bandRows * windowColumns) << "band " << band;
            last = bins;
        }
        // The last running total is the whole window's histogram.
        const auto whole = h.Frame(kHistogramMode);
        EXPECT_EQ(BinsAt(whole, 0), last);
        h.Window(2, 2, 8, 23);
        EXPECT_EQ(BinsAt(h.Frame(kHistogramMode), 0), BinsAt(bands, 0));
    }
}

TEST(HalvexBoardTest, CombinedFrameCountsItsOwnPixelsAndAuthenticates) {
    for (bool low : {false, true}) {
        SCOPED_TRACE(low ? "250 dpi" : "500 dpi");
        HalvexBoard h(0x45);
        h.LowResolution(low);
        h.Window(0, 7, 0, 31);
        const uint16_t side = low ? 64 : 128;
        const auto block = h.Frame(kCombinedMode, 0x0C0FFEE0);
        const qvlink::QVFrameLayout layout{side, side, uint8_t(low ? 8 : 16), 4, true};
        qvlink::CQVFrameAuthentication host;
        host.SeedFrameAuthentication(0x0C0FFEE0, h.board.chipRev(), h.Registers());
        std::vector<uint8_t> pixels(std::size_t(side) * side);
        ASSERT_EQ(qvlink::QVUnpackImageRows(block, layout, pixels, host, 1, false),
                  qvlink::QVUnpackResult::Authenticated);
        std::array<uint32_t, 16> counted{};
        for (uint8_t grey : pixels) ++counted[qvlink::CodeFromGrey(4, grey)];
        EXPECT_EQ(BinsAt(block, layout.packetsEnd()), counted);
        EXPECT_GT(counted[0], 0u);
        EXPECT_LT(counted[0], pixels.size()) << "a finger shows";
    }
}

TEST(HalvexBoardTest, ARevisionAChipWithoutIndex41Bit6FoldsInModeOne) {
    HalvexBoard h(0x41);
    h.board.Write(Pairs({{kMode41, 0x00}}));
    const auto registers = h.Registers();
    ASSERT_EQ(qvlink::SelectFrameAuthMode(h.board.chipRev(), registers[kMode41]), qvlink::FrameAuthMode::One);
    const auto block = h.Frame(kImageMode, 77);
    ASSERT_EQ(block.size(), 8323u);
    const qvlink::QVFrameLayout layout{128, 128, 16, 4, true};
    std::vector<uint8_t> pixels(128 * 128);
    qvlink::CQVFrameAuthentication host;
    host.SeedFrameAuthentication(77, h.board.chipRev(), registers);
    EXPECT_EQ(qvlink::QVUnpackImageRows(block, layout, pixels, host, 1, false), qvlink::QVUnpackResult::Authenticated);
    // A host that folds in mode 0 for it sees a false frame.
    auto modeZero = registers;
    modeZero[kMode41] = 0x40;
    host.SeedFrameAuthentication(77, h.board.chipRev(), modeZero);
    EXPECT_EQ(qvlink::QVUnpackImageRows(block, layout, pixels, host, 2, false), qvlink::QVUnpackResult::NotAuthentic);
}

}  // namespace
