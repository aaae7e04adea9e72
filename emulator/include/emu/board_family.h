#pragma once
// What sets one chip family apart, as the board firmware sees it: register
// file and reset values, geometry, the stream blocks and where the command,
// mode, detect and seed bits live. Registers are given by index
// (register number & 0x7F).
#include <array>
#include <cstdint>
#include <string_view>

#include "device/link/frame_layout.h"

namespace emu {

// Where one analog setting lives: register index, mask and shift.
struct AnalogField {
    uint8_t index, mask, shift;
    uint8_t Read(uint8_t registerValue) const { return uint8_t(registerValue >> shift & mask); }
};

// The chip's analog chain: its fields, the strength each code gives and
// where the phase peaks (see emu/analog_response.h for what they do to the
// pixels).
struct AnalogChain {
    AnalogField drive, gain1, gain2, offset, refHigh, refLow, frequency, phase, z;
    std::array<uint8_t, 4> gainFactor;   // per code of either gain stage
    std::array<uint8_t, 4> driveFactor;  // per drive code
    std::array<uint8_t, 8> bestPhase;    // per frequency code: the phase of the strongest signal
    // The frequency code the chip is made to measure at: a host starts
    // every acquisition there, at its best phase, whatever the chip powered
    // up with.
    uint8_t workingFrequency;
    // How much signal the chip's front end makes of a contact, against the
    // 250 dpi chips': the histogram controller's chip starts every touch at
    // its weakest strength and must see the finger there.
    double sensitivity = 1.0;
    // How the offset code acts: on a chip with the coarse adjustment it is
    // the carrier null, and more of it brightens the image; on one without
    // it is an offset voltage on the signal, and more of it darkens.
    bool offsetIsVoltage = false;
    uint8_t resetOffset = 0;  // the offset code after a reset
};

// Where a served file's greys are calibrated when that is not where the
// gain control starts: the strength and references at which it holds a
// normal finger. A drive of 0 means the reset values.
struct AnalogHold {
    uint8_t drive = 0, gain1 = 0, gain2 = 0, refHigh = 0, refLow = 0;
};

struct BoardFamily {
    std::string_view name;
    uint8_t writableRegisters;             // the host writes indexes below this
    uint8_t blockPairs;                    // register pairs in every register set sent
    std::array<uint8_t, 64> resetValues;   // index 0..blockPairs-1 after power-on or master reset
    qvlink::QVFrameLayout layout;
    uint16_t dpi;                          // resolution of the images the sensor sees

    // Register 128 command bits: master reset, operation reset(s).
    uint8_t masterResetBit;
    uint8_t opsResetMask;
    // Register 129 bits: request a register set, trigger one frame.
    uint8_t registerBlockBit;
    uint8_t oneShotBit;
    // Histogram frames when all of `histogramModeMask` (0: never) is set in `histogramModeIndex`;
    // with `multiRowBit` also set, one histogram per band of the window, each
    // the running total over the bands above it and itself. Bins: one per
    // pixel code.
    uint8_t histogramModeIndex;
    uint8_t histogramModeMask;
    uint8_t multiRowBit;  // 0: none
    // Image frames carry the window's histogram before their end marker when
    // the mode register's `imageModeMask` bits equal `combinedImageMode`.
    uint8_t imageModeMask;  // 0: never
    uint8_t combinedImageMode;
    // The bit that switches to the low-resolution geometry; 0: none. The
    // sensor sees the same area with a pixel for every two by two.
    uint8_t resolutionIndex, resolutionBit;
    qvlink::QVFrameLayout lowLayout;
    // Histogram window: band rows top..bottom, columns left*4..right*4+3.
    // Packed: top and bottom in bits 0-2 and 3-5 of `windowTopIndex`, and
    // always every column.
    uint8_t windowTopIndex, windowBottomIndex, windowLeftIndex, windowRightIndex;
    bool packedWindow;

    // Finger detect: the comparator's status bit lands in `detectStatusIndex`
    // bit 0; it trips when the threshold register is at or below the level
    // the sensor sees, which depends on the reference resistor code.
    uint8_t detectStatusIndex;
    uint8_t thresholdIndex;
    uint8_t refResistIndex;
    uint8_t refResistMask;

    // Five write-only seed registers, most significant piece first (4, 7, 7,
    // 7, 7 bits); the seed latches when the last one is written. Reading
    // them back gives the chip's identity and status, never the seed.
    uint8_t seedFirstIndex;
    // The seed registers are also ordinary registers that read back as written.
    bool seedRegistersStored;
    // Fixed read-back values beyond the writable registers (index, value).
    struct Fixed { uint8_t index; uint8_t value; };
    std::array<Fixed, 8> fixed;
    uint8_t fixedCount;
    uint8_t chipIdIndex, chipTypeIndex, chipRevisionIndex;
    uint8_t chipId, chipType;

    AnalogChain analog;
    AnalogHold filesHold;
};

// Marrowin sensor on the Plessor core: 96 x 96, 3-bit pixels, 6 packets.
const BoardFamily& PlessorFamily();

// The Halvex chip (Brenmoor) answering with `chipId`: 0x41 to 0x44 have 57
// registers, 0x45 to 0x4F have 60; ids up to 68 take 5-bit references, the
// others 7-bit. 128 x 128 at 500 dpi or 64 x 64 at 250 dpi, 4-bit pixels,
// 8 packets. Null for an id outside 0x41-0x4F.
const BoardFamily* HalvexFamily(uint8_t chipId);

// The Corvane B2 chip: 128 x 128, 3-bit pixels, 8 packets, images only.
const BoardFamily& CorvaneFamily();

// The Dellmar Cx chip: the Corvane layout with a histogram mode.
const BoardFamily& DellmarFamily();

// The family of a name used on the command line, or null: "plessor",
// "halvex" (chip id 0x45), "halvex-a" (0x41, 57 registers), "corvane" or
// "dellmar".
const BoardFamily* FindFamily(std::string_view name);

// Chip rev code the stack derives from the identity registers of a family.
uint32_t ChipRevOf(const BoardFamily& family, uint8_t revision);

}  // namespace emu
