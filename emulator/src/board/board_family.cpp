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
                {2, 4, 8, 16}, {3, 10, 20, 40}, {0, 10, 11, 15, 20, 56, 0, 0}};
    return f;
}

}  // namespace

const BoardFamily& PlessorFamily() {
    static const BoardFamily family = MakePlessor();
    return family;
}

const BoardFamily* FindFamily(std::string_view name) {
    if (name == "plessor") return &PlessorFamily();
    return nullptr;
}

uint32_t ChipRevOf(const BoardFamily& family, uint8_t revision) {
    if (family.chipId == 0x31) return revision < 2 ? 0xAC010A00u | revision : 0xAC010B00u | (revision - 2u);
    return 0;
}

}  // namespace emu
