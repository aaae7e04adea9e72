#include "emu/stream_block_builder.h"

#include <utility>

#include "device/link/frame_pack.h"

namespace emu {

namespace {

enum class Image : uint8_t { None, Corvane, Plessor, Halvex500, Halvex250 };

// How each kind is put together, in sending order: histograms in front, the
// image packets, a histogram between packets and trailer, the trailer, a
// histogram after the trailer, the register set.
struct Recipe {
    uint16_t kind;
    Image image;
    uint8_t frontHistograms;  // count of histograms in front
    uint8_t frontBins;        // 8 or 16 bins each
    bool histogramBeforeTrailer;
    bool histogramAfterTrailer;  // 8 bins
    uint8_t pairs;
};

constexpr Recipe kRecipes[] = {
    {2, Image::None, 0, 0, false, false, 32},
    {6, Image::None, 0, 0, false, false, 37},
    {10, Image::None, 0, 0, false, false, 57},
    {17, Image::None, 0, 0, false, false, 60},
    {3, Image::None, 1, 8, false, false, 32},
    {7, Image::None, 1, 8, false, false, 37},
    {11, Image::None, 1, 16, false, false, 57},
    {18, Image::None, 1, 16, false, false, 60},
    {12, Image::None, 4, 16, false, false, 57},
    {19, Image::None, 4, 16, false, false, 60},
    {4, Image::Corvane, 0, 0, false, false, 32},
    {5, Image::Corvane, 0, 0, false, true, 32},
    {14, Image::Halvex500, 0, 0, false, false, 57},
    {21, Image::Halvex500, 0, 0, false, false, 60},
    {16, Image::Halvex500, 0, 0, true, false, 57},
    {23, Image::Halvex500, 0, 0, true, false, 60},
    {8, Image::Plessor, 0, 0, false, false, 37},
    {9, Image::Plessor, 0, 0, false, true, 37},
    {13, Image::Halvex250, 0, 0, false, false, 57},
    {20, Image::Halvex250, 0, 0, false, false, 60},
    {15, Image::Halvex250, 0, 0, true, false, 57},
    {22, Image::Halvex250, 0, 0, true, false, 60},
};

const Recipe* RecipeOf(uint16_t kind) {
    for (const Recipe& recipe : kRecipes)
        if (recipe.kind == kind) return &recipe;
    return nullptr;
}

std::optional<qvlink::QVFrameLayout> LayoutOf(Image image) {
    switch (image) {
        case Image::Corvane: return qvlink::QVFrameLayout{128, 128, 16, 3, false};
        case Image::Plessor: return qvlink::QVFrameLayout{96, 96, 16, 3, false};
        case Image::Halvex500: return qvlink::QVFrameLayout{128, 128, 16, 4, true};
        case Image::Halvex250: return qvlink::QVFrameLayout{64, 64, 8, 4, true};
        case Image::None: break;
    }
    return std::nullopt;
}

// 0xDE, then each bin as two 7-bit halves, low half first; a count too
// large for 14 bits is sent as the largest.
void AppendHistogram(const std::array<uint16_t, 16>& bins, uint8_t count, std::vector<uint8_t>& out) {
    out.push_back(qvlink::kHistogramMarker);
    for (uint8_t i = 0; i < count; ++i) {
        const uint16_t v = bins[i] > 0x3FFF ? 0x3FFF : bins[i];
        out.push_back(uint8_t(v & 0x7F));
        out.push_back(uint8_t((v >> 7) & 0x7F));
    }
}

void AppendRegisters(const std::array<uint8_t, 64>& registers, uint8_t pairs, std::vector<uint8_t>& out) {
    for (uint8_t i = 0; i < pairs; ++i) {
        out.push_back(uint8_t(0x80 | i));
        out.push_back(registers[i]);
    }
}

}  // namespace

std::optional<qvlink::QVFrameLayout> StreamBlockImageLayout(uint16_t kind) {
    const Recipe* recipe = RecipeOf(kind);
    return recipe ? LayoutOf(recipe->image) : std::nullopt;
}

bool StreamBlockFaultApplies(uint16_t kind, BlockFault fault) {
    const Recipe* recipe = RecipeOf(kind);
    if (!recipe) return false;
    switch (fault) {
        case BlockFault::BadPacketMarker: return recipe->image != Image::None || recipe->frontHistograms > 0;
        case BlockFault::BadLastMarker:
        case BlockFault::BadEndMarker: return recipe->image != Image::None;
        default: return true;
    }
}

std::vector<uint8_t> BuildStreamBlock(uint16_t kind, const StreamBlockContent& content, BlockFault fault) {
    const Recipe* recipe = RecipeOf(kind);
    if (!recipe || !StreamBlockFaultApplies(kind, fault)) return {};
    std::vector<uint8_t> out;
    for (uint8_t h = 0; h < recipe->frontHistograms; ++h) AppendHistogram(content.bins, recipe->frontBins, out);

    std::size_t endMarkerAt = 0;
    std::size_t lastMarkerAt = 0;
    if (const auto layout = LayoutOf(recipe->image)) {
        std::vector<uint8_t> codes = content.codes;
        codes.resize(std::size_t(layout->rows) * layout->columns, 0);
        qvlink::FrameAuthFold fold = content.fold;
        qvlink::PackImagePackets(codes, *layout, fold, out);
        lastMarkerAt = (layout->packetCount() - 1) * layout->packetBytes();
        if (recipe->histogramBeforeTrailer) AppendHistogram(content.bins, 16, out);
        endMarkerAt = out.size();
        qvlink::AppendFrameTrailer(fold, out);
        if (recipe->histogramAfterTrailer) AppendHistogram(content.bins, 8, out);
    }
    const std::size_t registersAt = out.size();
    AppendRegisters(content.registers, recipe->pairs, out);

    switch (fault) {
        case BlockFault::None: break;
        case BlockFault::LongByOne: out.push_back(0); break;
        case BlockFault::ShortByOne: out.pop_back(); break;
        case BlockFault::BadPacketMarker: out[0] ^= 0x01; break;
        case BlockFault::BadLastMarker: out[lastMarkerAt] ^= 0x01; break;
        case BlockFault::BadEndMarker: out[endMarkerAt] ^= 0x01; break;
        case BlockFault::BadChecksum: ++out[registersAt + 2 * 5]; break;
        case BlockFault::PermutedIndexes: std::swap(out[registersAt + 2 * 3], out[registersAt + 2 * 9]); break;
    }
    return out;
}

}  // namespace emu
