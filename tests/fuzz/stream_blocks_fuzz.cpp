// A block as it comes off the link, classified as the input stream does.
// Input byte 0 bit 0 set: the stream is in the register-search mode, so a
// block of no kind is searched for a register set.
#include <vector>

#include "device/stream/stream_blocks.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 8704) return 0;
    const bool search = data[0] & 1;
    // Exactly the received bytes, so that any read past them is seen.
    std::vector<uint8_t> block(data + 1, data + size);
    const std::vector<uint8_t> original = block;
    uint16_t kind = QVClassifyBlock(block);
    if (block.empty()) FUZZ_CHECK(kind == QV_BLOCK_NONE);
    if (kind > QV_BLOCK_UNKNOWN) {
        const QVBlockLayout* layout = QVBlockLayoutOfKind(kind);
        FUZZ_CHECK(layout && layout->length == block.size());
        FUZZ_CHECK(QVIsRegisterSet(std::span(block).subspan(layout->registersAt), layout->registerPairs));
    }
    if (kind != QV_BLOCK_UNKNOWN || !search) return 0;

    uint16_t length = uint16_t(block.size());
    kind = QVFindRegisterSet(block, length);
    if (kind == QV_BLOCK_UNKNOWN) {
        FUZZ_CHECK(length == original.size() && block == original);
        return 0;
    }
    const QVBlockLayout* layout = QVBlockLayoutOfKind(kind);
    FUZZ_CHECK(layout && !layout->hasImage() && !layout->hasHistogram() && layout->length == length);
    FUZZ_CHECK(block[0] == 0x80 && QVIsRegisterSet(std::span(block).first(length), layout->registerPairs));
    FUZZ_CHECK(QVClassifyBlock(std::span(block).first(length)) == kind);
    return 0;
}
