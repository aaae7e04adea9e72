// An image block as it comes off the USB link, unpacked with the layouts the
// chips send. Input byte 0 picks the layout (bits 0-1, modulo 3), whether the block
// comes from the capture-file simulator (bit 2), a pixel buffer one byte
// short (bit 3), and whether the rest is a block (bit 4 clear) or pixel
// codes that are packed as the board does and must come back unchanged.
#include <algorithm>
#include <vector>

#include "device/chips/plessor_chip.h"
#include "device/link/frame_pack.h"
#include "device/link/frame_unpack.h"
#include "device/link/grey_codes.h"
#include "fuzz_support.h"

using namespace qvlink;

namespace {

constexpr uint32_t kSeed = 0x5EED1234;
constexpr uint32_t kFrame = 7;
constexpr uint8_t kUntouched = 0x5A;  // not a grey level of either depth
constexpr uint8_t kNoRegisters[64] = {};

QVFrameLayout Layout(uint8_t pick, uint32_t& chipRev) {
    const QVChipDescription& plessor = QVPlessorDescription();
    switch (pick % 3) {
        case 0:
            chipRev = 0xAC010A01;
            return {plessor.imageSide, plessor.imageSide, plessor.packetRows, plessor.pixelBits, false};
        case 1:  // the family that sends a histogram before the trailer
            chipRev = 0xAD010A40;
            return {128, 128, 16, 4, true};
        default:  // a 250-dpi mode: eight-row packets
            chipRev = 0xAD010A40;
            return {64, 64, 8, 4, true};
    }
}

void Hostile(const uint8_t* block, size_t length, const QVFrameLayout& layout, uint32_t chipRev, bool simulator,
             bool shortBuffer) {
    const size_t area = size_t(layout.rows) * layout.columns;
    std::vector<uint8_t> pixels(area - shortBuffer, kUntouched);
    CQVFrameAuthentication auth;
    auth.SeedFrameAuthentication(kSeed, chipRev, kNoRegisters);
    const QVUnpackResult r = QVUnpackImageRows({block, length}, layout, pixels, auth, kFrame, simulator);
    if (r == QVUnpackResult::BadInput) {
        FUZZ_CHECK(std::all_of(pixels.begin(), pixels.end(), [](uint8_t p) { return p == kUntouched; }));
        FUZZ_CHECK(!auth.IsFrameAuthenticated(kFrame));
        return;
    }
    FUZZ_CHECK(!shortBuffer && length >= layout.packetsEnd());
    for (uint8_t p : pixels) FUZZ_CHECK(p == GreyFromCode(layout.pixelBits, CodeFromGrey(layout.pixelBits, p)));
    FUZZ_CHECK(auth.IsFrameAuthenticated(kFrame) == (r == QVUnpackResult::Authenticated));
}

void RoundTrip(const uint8_t* codesIn, size_t length, const QVFrameLayout& layout, uint32_t chipRev) {
    if (length == 0) return;
    std::vector<uint8_t> codes(size_t(layout.rows) * layout.columns);
    for (size_t i = 0; i < codes.size(); ++i) codes[i] = codesIn[i % length] & layout.codeMask();
    CQVFrameAuthentication auth;
    auth.SeedFrameAuthentication(kSeed, chipRev, kNoRegisters);
    FrameAuthFold fold;
    fold.SeedModeZero(kSeed);
    if (auth.mode() == FrameAuthMode::One) fold.SeedModeOne(FrameAuthRegisterWord(kNoRegisters), kSeed);
    std::vector<uint8_t> block;
    FUZZ_CHECK(PackImagePackets(codes, layout, fold, block));
    AppendFrameTrailer(fold, block);
    std::vector<uint8_t> pixels(codes.size(), kUntouched);
    FUZZ_CHECK(QVUnpackImageRows(block, layout, pixels, auth, kFrame, false) == QVUnpackResult::Authenticated);
    for (size_t i = 0; i < codes.size(); ++i) FUZZ_CHECK(pixels[i] == GreyFromCode(layout.pixelBits, codes[i]));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t mode = data[0];
    uint32_t chipRev = 0;
    const QVFrameLayout layout = Layout(mode, chipRev);
    FUZZ_CHECK(layout.valid());
    if (mode & 16) {
        RoundTrip(data + 1, size - 1, layout, chipRev);
    } else {
        Hostile(data + 1, size - 1, layout, chipRev, mode & 4, mode & 8);
    }
    return 0;
}
