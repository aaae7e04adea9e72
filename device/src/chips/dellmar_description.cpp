#include "device/chips/dellmar_chip.h"

namespace {

constexpr QVRegisterField Reg(uint8_t number, uint8_t mask, uint8_t shift) {
    return {uint8_t(number & 0x7F), mask, shift};
}

constexpr QVChipDescription kDellmar = {
    .name = "Dellmar Cx",
    .registerCount = 32,
    .defaultSet = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x38, 0x64, 0x63, 0x06, 0x3a, 0x07, 0x74,
                   0x32, 0x06, 0x1f, 0x00, 0x03, 0x00, 0x00, 0x13, 0x21, 0x7e, 0x07, 0x00, 0x00, 0x30, 0x03, 0x00},
    .chipId = 0x30,
    .chipType = 3,
    .index1ShadowMask = 0xFD,
    .seedFirstIndex = 2,
    .seedRegistersStored = true,

    .refResist = Reg(154, 0x07, 0),
    .threshold = Reg(153, 0xFF, 0),
    .detectDrive = Reg(139, 0x03, 0),
    .detectFrequency = Reg(152, 0x07, 0),
    .detectMode = Reg(138, 0x03, 5),
    .legalRefResistCodes = 1u << 0 | 1u << 5 | 1u << 6 | 1u << 7,
    .readout = Reg(143, 0x07, 0),
    .drive = Reg(143, 0x03, 3),
    .frequency = Reg(139, 0x07, 3),
    .phase = Reg(140, 0x7F, 0),
    .gain1 = Reg(145, 0x03, 0),
    .gain2 = Reg(145, 0x03, 2),
    .z = Reg(146, 0x01, 4),
    .offset = Reg(151, 0x1F, 0),
    .refHigh = Reg(141, 0x1F, 0),
    .refLow = Reg(142, 0x1F, 0),
    .thresholdResetValue = 127,

    // Top and bottom share register 137; the chip's own getters read them.
    .windowTopIndex = 137 & 0x7F,
    .windowBottomIndex = 137 & 0x7F,
    .windowLeftIndex = 137 & 0x7F,
    .windowRightIndex = 137 & 0x7F,
    .windowTopDefault = 0,
    .windowBottomDefault = 7,
    .windowLeftDefault = 0,
    .windowRightDefault = 127,
    .windowLastColumnBlock = 31,
    .histogramModeIndex = 128 & 0x7F,
    .histogramModeMask = 0x0C,
    .histogramControlBit = 0x01,  // in register 147
    .ledIndex = 135 & 0x7F,
    .detectTriggeredIndex = 156 & 0x7F,

    .fieldDescriptors = {Reg(144, 3, 4), Reg(146, 3, 2), Reg(146, 3, 0), Reg(146, 1, 4), Reg(139, 7, 3),
                         Reg(152, 7, 3), Reg(140, 127, 0), Reg(139, 1, 2), Reg(143, 3, 3), Reg(145, 3, 0),
                         Reg(145, 3, 2), Reg(143, 1, 5), Reg(151, 31, 0), Reg(141, 31, 0), Reg(142, 31, 0)},
    .defaultPhase = {0, 10, 11, 15, 16, 56, 0, 0},
    .phaseTable = {{0, 104, 115, 123, 5, 33}, {0, 105, 96, 108, 124, 24}},
    .rateTargets = {{0, 3, 11, 27, 59, 123, 252},
                    {0, 7, 23, 55, 119, 247, 503},
                    {0, 14, 46, 110, 238, 494, 1006},
                    {0, 28, 92, 220, 476, 988, 1012},
                    {0, 56, 184, 440, 952, 1976, 4024}},
    .secondReadoutCode = 2,
    .gains = {.byGain = {{1, 2, 4, 8, 16, 32, 64, 128},
                         {2, 4, 8, 16, 32, 64, 128, 256},
                         {5, 10, 16, 32, 64, 128, 256, 512},
                         {10, 19, 32, 64, 128, 256, 512, 1024}},
              .byDrive = {{1, 2, 5, 10, 19, 38, 77},
                          {4, 8, 16, 32, 64, 128, 256},
                          {8, 16, 32, 64, 128, 256, 512},
                          {16, 32, 64, 128, 256, 512, 1024}},
              .steps = {{1, 0, 0, 0},
                        {4, 0, 0, 1},
                        {8, 1, 0, 1},
                        {16, 2, 0, 1},
                        {32, 3, 0, 1},
                        {64, 3, 0, 2},
                        {128, 3, 1, 2},
                        {256, 3, 1, 3},
                        {512, 3, 2, 3},
                        {1024, 3, 3, 3}},
              .coarseOffsets = {0x00, 0x1F, 0x1B, 0x17, 0x13, 0x0F, 0x0B, 0x07, 0x03, 0x01}},

    .imageSide = 128,
    .pixelBits = 3,
    .packetRows = 16,
    .nominalFrequency = 3,
    .registerBlockSize = 64,
    .histogramBlockSize = 81,
    .imageBlockSize = 8273,
    .imageHistogramBlockSize = 8290,
    .foilDetection = true,
    .histogramMode = true,
    .combinedMode = false,
    .phaseAdjust = true,
    .coarseAdjust = true,
    .contactAreaMode = true,

    .blockMapSize = 1024,
    .forcedSquareRow = 8,
    .forcedSquareColumn = 8,
};

}  // namespace

const QVChipDescription& QVDellmarDescription() { return kDellmar; }
