#include "emu/board_family.h"

namespace emu {
namespace {

BoardFamily MakePlessor() {
    BoardFamily f{};
    f.name = "plessor";
    f.writableRegisters = 32;
    f.blockPairs = 37;
    // The family's default register set, with the detect threshold at 127:
    // a chip that has just been reset reports itself as not configured.
    const uint8_t defaults[32] = {0x00, 0x00, 0x04, 0x13, 0x07, 0x7f, 0x03, 0x01, 0x02, 0x02, 0x34,
                                  0x33, 0x00, 0x04, 0x23, 0x07, 0x00, 0x14, 0x0c, 0x00, 0x05, 0x00,
                                  0x7f, 0x04, 0x28, 0x00, 0x00, 0x00, 0x00, 0x31, 0x00, 0x00};
    for (int i = 0; i < 32; ++i) f.resetValues[i] = defaults[i];
    f.layout = {96, 96, 16, 3, false};
    f.dpi = 250;
    f.masterResetBit = 0x01;
    f.opsResetMask = 0x06;
    f.registerBlockBit = 0x02;
    f.oneShotBit = 0x04;
    f.histogramModeIndex = 24;
    f.histogramModeMask = 0x03;
    f.windowTopIndex = 19;
    f.windowBottomIndex = 20;
    f.windowLeftIndex = 21;
    f.windowRightIndex = 22;
    f.detectStatusIndex = 27;
    f.thresholdIndex = 5;
    f.refResistIndex = 4;
    f.refResistMask = 0x07;
    f.seedFirstIndex = 27;
    f.fixed = {{{32, 0x00}, {33, 0x20}, {34, 0x00}, {35, 0x00}, {36, 0x00}}};
    f.fixedCount = 5;
    f.chipIdIndex = 29;
    f.chipTypeIndex = 30;
    f.chipRevisionIndex = 31;
    f.chipId = 0x31;
    f.chipType = 0;
    // Drive 137 bits 0-1, gains 142 bits 0-1 and 4-5, offset 144, reference
    // high 145 and low 146 (5 bits each), frequency 138 bits 0-2, phase 140
    // (7 bits), Z 143 bit 2. With coarse adjust the top gain code doubles
    // like the others. The signal peaks at the chip's default phase of each
    // frequency.
    f.analog = {{9, 0x03, 0}, {14, 0x03, 0}, {14, 0x03, 4}, {16, 0x1F, 0}, {17, 0x1F, 0}, {18, 0x1F, 0},
                {10, 0x07, 0}, {12, 0x7F, 0}, {15, 0x01, 2},
                {2, 4, 8, 16}, {3, 10, 20, 40}, {0, 10, 11, 15, 20, 56, 0, 0}, 3};
    return f;
}

// Ids 0x41 to 0x4F, the generation in the high nibble.
constexpr uint8_t kHalvexFirstId = 0x41;
constexpr uint8_t kHalvexLastId = 0x4F;
constexpr uint8_t kHalvexLastShortId = 0x44;  // 57 registers up to here
constexpr uint8_t kHalvexLastFiveBitId = 68;   // 5-bit references up to here
constexpr uint8_t kHalvexFirstFastId = 67;      // working at frequency 5 from here, 3 before
// At the histogram controller's start (strength 8, both references at the
// ends of their range) a pressed ridge already shows, a third of the way up
// the codes.
constexpr double kHalvexSensitivity = 20.0;

BoardFamily MakeHalvex(uint8_t chipId) {
    BoardFamily f{};
    f.name = chipId <= kHalvexLastShortId ? "halvex-a" : "halvex";
    const uint8_t registers = chipId <= kHalvexLastShortId ? 57 : 60;
    f.writableRegisters = registers;
    f.blockPairs = registers;
    // The family's default register set, the detect threshold at 127 as
    // after any reset.
    const uint8_t defaults[60] = {
        0x00, 0x00, 0x01, 0x10, 0x07, 0x7f, 0x03, 0x01, 0x02, 0x03, 0x05, 0x2f, 0x04, 0x00, 0x02, 0x32,
        0x00, 0x1d, 0x03, 0x00, 0x0f, 0x00, 0x7f, 0x08, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0a, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x26};
    for (int i = 0; i < registers; ++i) f.resetValues[i] = defaults[i];
    f.layout = {128, 128, 16, 4, true};
    f.lowLayout = {64, 64, 8, 4, true};
    f.resolutionIndex = 23;
    f.resolutionBit = 0x20;
    f.dpi = 500;
    f.masterResetBit = 0x01;
    f.opsResetMask = 0x06;
    f.registerBlockBit = 0x02;
    f.oneShotBit = 0x04;
    // 152: bits 0-1 histogram, bit 2 one per band; bits 0-2 at 2 an image
    // with its histogram.
    f.histogramModeIndex = 24;
    f.histogramModeMask = 0x03;
    f.multiRowBit = 0x04;
    f.imageModeMask = 0x07;
    f.combinedImageMode = 0x02;
    f.windowTopIndex = 19;
    f.windowBottomIndex = 20;
    f.windowLeftIndex = 21;
    f.windowRightIndex = 22;
    f.detectStatusIndex = 27;
    f.thresholdIndex = 5;
    f.refResistIndex = 4;
    f.refResistMask = 0x07;
    f.seedFirstIndex = 27;
    f.fixedCount = 0;
    f.chipIdIndex = 29;
    f.chipTypeIndex = 30;
    f.chipRevisionIndex = 31;
    f.chipId = chipId;
    f.chipType = 0;
    // Drive 137 bits 0-1, gains 142 bits 0-1 and 4-5, offset 144, frequency
    // 138 bits 0-2, phase 140 (7 bits), Z 139 bit 4. The references 145 and
    // 146 are 7-bit on the later chips: four of their steps make one of the
    // 5-bit chips'. The signal peaks at the default phase of each frequency.
    const uint8_t refShift = chipId > kHalvexLastFiveBitId ? 2 : 0;
    f.analog = {{9, 0x03, 0}, {14, 0x03, 0}, {14, 0x03, 4}, {16, 0x1F, 0}, {17, 0x1F, refShift},
                {18, 0x1F, refShift}, {10, 0x07, 0}, {12, 0x7F, 0}, {11, 0x01, 4},
                {2, 4, 8, 16}, {3, 10, 20, 40}, {0, 10, 11, 15, 20, 56, 0, 0},
                uint8_t(chipId < kHalvexFirstFastId ? 3 : 5), kHalvexSensitivity};
    // The histogram controller starts every touch from its weakest strength
    // and climbs; a normal finger holds at drive 2, gain 2 and 0, references
    // about 24 and 11.
    f.filesHold = {2, 2, 0, 24, 11};
    return f;
}

// What the Corvane and Dellmar chips share: 32 registers, the seed in the
// ordinary registers 130-134, the one-shot at 129 bit 3 and the detect
// status at 156. `defaults` is the family's default set; a reset chip
// reports `resetThreshold` in 153.
BoardFamily MakeCorvaneLayout(const uint8_t (&defaults)[32], uint8_t resetThreshold) {
    BoardFamily f{};
    f.writableRegisters = 32;
    f.blockPairs = 32;
    for (int i = 0; i < 32; ++i) f.resetValues[i] = defaults[i];
    f.resetValues[25] = resetThreshold;
    f.layout = {128, 128, 16, 3, false};
    f.dpi = 250;
    f.masterResetBit = 0x01;
    f.opsResetMask = 0x02;
    f.registerBlockBit = 0x02;
    f.oneShotBit = 0x08;
    f.windowTopIndex = 9;
    f.windowBottomIndex = 9;
    f.packedWindow = true;
    f.detectStatusIndex = 28;
    f.thresholdIndex = 25;
    f.refResistIndex = 26;
    f.refResistMask = 0x07;
    f.seedFirstIndex = 2;
    f.seedRegistersStored = true;
    f.fixedCount = 0;
    f.chipIdIndex = 29;
    f.chipTypeIndex = 30;
    f.chipRevisionIndex = 31;
    f.chipId = 0x30;
    // Drive 143 bits 3-4, gains 145 bits 0-1 and 2-3, offset 151, reference
    // high 141 and low 142 (5 bits each), frequency 139 bits 3-5, phase 140
    // (7 bits), Z 146 bit 4.
    f.analog = {{15, 0x03, 3}, {17, 0x03, 0}, {17, 0x03, 2}, {23, 0x1F, 0}, {13, 0x1F, 0}, {14, 0x1F, 0},
                {11, 0x07, 3}, {12, 0x7F, 0}, {18, 0x01, 4},
                {2, 4, 8, 16}, {3, 10, 20, 40}, {}, 0};
    return f;
}

BoardFamily MakeCorvane() {
    const uint8_t defaults[32] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x64,
                                  0x62, 0x06, 0x38, 0x08, 0x3d, 0x32, 0x07, 0x1f, 0x00, 0x00, 0x00,
                                  0x00, 0x10, 0x24, 0x7e, 0x07, 0x00, 0x00, 0x30, 0x02, 0x00};
    BoardFamily f = MakeCorvaneLayout(defaults, 0);
    f.name = "corvane";
    f.chipType = 2;
    // No histogram mode: every frame is an image. Without phase adjust the
    // signal peaks at the one phase the chip uses.
    f.histogramModeMask = 0;
    f.analog.bestPhase = {6, 6, 6, 6, 6, 6, 6, 6};
    f.analog.workingFrequency = 2;
    // Without coarse adjust the top gain code gives 10, not double the next,
    // and the offset is a voltage, not a carrier null.
    f.analog.gainFactor = {2, 4, 8, 10};
    f.analog.offsetIsVoltage = true;
    f.analog.resetOffset = f.analog.offset.Read(f.resetValues[f.analog.offset.index]);
    return f;
}

BoardFamily MakeDellmar() {
    const uint8_t defaults[32] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x38, 0x64,
                                  0x63, 0x06, 0x3a, 0x07, 0x74, 0x32, 0x06, 0x1f, 0x00, 0x03, 0x00,
                                  0x00, 0x13, 0x21, 0x7e, 0x07, 0x00, 0x00, 0x30, 0x03, 0x00};
    BoardFamily f = MakeCorvaneLayout(defaults, 127);
    f.name = "dellmar";
    f.chipType = 3;
    // Histogram frames while 128 bits 2 and 3 are both set.
    f.histogramModeIndex = 0;
    f.histogramModeMask = 0x0C;
    f.analog.bestPhase = {0, 10, 11, 15, 16, 56, 0, 0};
    f.analog.workingFrequency = 3;
    return f;
}

}  // namespace

const BoardFamily& CorvaneFamily() {
    static const BoardFamily family = MakeCorvane();
    return family;
}

const BoardFamily& DellmarFamily() {
    static const BoardFamily family = MakeDellmar();
    return family;
}

const BoardFamily* HalvexFamily(uint8_t chipId) {
    static const auto families = [] {
        std::array<BoardFamily, kHalvexLastId - kHalvexFirstId + 1> all{};
        for (uint8_t id = kHalvexFirstId; id <= kHalvexLastId; ++id) all[id - kHalvexFirstId] = MakeHalvex(id);
        return all;
    }();
    if (chipId < kHalvexFirstId || chipId > kHalvexLastId) return nullptr;
    return &families[chipId - kHalvexFirstId];
}

const BoardFamily& PlessorFamily() {
    static const BoardFamily family = MakePlessor();
    return family;
}

const BoardFamily* FindFamily(std::string_view name) {
    if (name == "plessor") return &PlessorFamily();
    if (name == "halvex") return HalvexFamily(0x45);
    if (name == "halvex-a") return HalvexFamily(0x41);
    if (name == "corvane") return &CorvaneFamily();
    if (name == "dellmar") return &DellmarFamily();
    return nullptr;
}

uint32_t ChipRevOf(const BoardFamily& family, uint8_t revision) {
    if (family.chipId == 0x30) return family.chipType == 2 ? 0xAF010B00u | revision : 0xAF020C00u | (revision & 0x0Fu);
    if (family.chipId == 0x31) return revision < 2 ? 0xAC010A00u | revision : 0xAC010B00u | (revision - 2u);
    // The Halvex revision lies in the id's low nibble.
    if (family.chipId >= kHalvexFirstId && family.chipId <= kHalvexLastShortId)
        return 0xAD010A00u | (family.chipId & 0x0Fu);
    if (family.chipId > kHalvexLastShortId && family.chipId <= kHalvexLastId)
        return 0xAD010B00u | ((family.chipId & 0x0Fu) - 5u);
    return 0;
}

}  // namespace emu
