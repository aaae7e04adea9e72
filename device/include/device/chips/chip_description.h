#pragma once
// What tells one chip family from another, as constant data: register
// count and default set, where each operation's bits live, geometry,
// stream block sizes, tables and the support answers. The shared chip
// logic reads its registers from here, so a family's class overrides only
// the operations that behave differently.
#include <array>
#include <cstdint>

#include "core/sensor/control_record.h"
#include "device/chips/chip_tables.h"

// A bit field of one register, by index (register number & 0x7F).
struct QVRegisterField {
    uint8_t index;
    uint8_t mask;  // before the shift
    uint8_t shift;
};

struct QVGainTables {
    uint16_t byGain[4][8];   // A: signal strength by the held gain 0-3
    uint16_t byDrive[4][7];  // B: signal strength by drive 0-3
    struct Step {
        uint16_t strength, gain1, gain2, drive;
    } steps[10];                // C
    uint8_t coarseOffsets[10];  // D: none on chips without coarse adjust
};

struct QVChipDescription {
    const char* name;  // as traced when the chip is set up
    uint32_t registerCount;
    std::array<uint8_t, 64> defaultSet;  // index 0 upwards, registerCount bytes used
    uint8_t chipId, chipType;
    uint8_t index1ShadowMask;  // register 129 bits that stay in the shadow
    uint8_t seedFirstIndex;    // first of five seed registers; 0xFF none
    bool seedRegistersStored;  // the seed registers are ordinary registers too

    QVRegisterField refResist, threshold, detectDrive, detectFrequency, detectMode;
    uint8_t legalRefResistCodes;  // bit n set: code n may be written
    QVRegisterField readout, drive, frequency, phase, gain1, gain2, z, offset, refHigh, refLow;
    uint8_t thresholdResetValue;  // what a reset chip reports; a reload turns it into 126

    uint8_t windowTopIndex, windowBottomIndex, windowLeftIndex, windowRightIndex;
    uint8_t windowTopDefault, windowBottomDefault, windowLeftDefault, windowRightDefault;
    uint8_t windowLastColumnBlock;  // highest value of the left and right registers
    uint8_t histogramModeIndex, histogramModeMask, histogramControlBit;
    uint8_t ledIndex;
    uint8_t detectTriggeredIndex;  // bit 0

    QVRegisterField fieldDescriptors[kQVFieldDescriptorCount];
    uint8_t defaultPhase[8];
    uint8_t phaseTable[2][6];  // by Z, then detect frequency
    uint16_t rateTargets[5][kQVReadoutCodes];
    uint8_t secondReadoutCode;
    QVGainTables gains;

    uint16_t imageSide;  // rows and columns
    uint8_t pixelBits, packetRows, nominalFrequency;
    uint16_t registerBlockSize, histogramBlockSize, imageBlockSize, imageHistogramBlockSize;
    bool foilDetection, histogramMode, combinedMode, phaseAdjust, coarseAdjust, contactAreaMode;

    uint16_t blockMapSize;  // one byte per 4 x 4 block
    uint8_t forcedSquareRow, forcedSquareColumn;
};
