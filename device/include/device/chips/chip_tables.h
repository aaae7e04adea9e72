#pragma once
// The chip layer's plain records and the shared algorithms that need no
// chip object: readout-rate entries and their choice, register write
// batches, the chip-revision code, the histogram decode and the contact
// region of an image.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/status.h"

#pragma pack(push, 1)

struct QVReadoutRateEntry {
    uint16_t rateTarget;  // fits a request for this target or less
    uint8_t readoutCode;
    uint8_t secondCode;  // carried, not applied
    uint32_t minimumLinkSpeed;
    uint16_t lineTime;   // carried, not applied
    uint16_t frameTime;  // ms
};
static_assert(sizeof(QVReadoutRateEntry) == 12);

inline constexpr uint32_t kQVBatchPairs = 32;

struct QVRegisterWritePair {
    uint8_t registerByte;  // 0x80 | index
    uint8_t value;
};

struct QVRegisterWriteBatch {
    int16_t count;
    QVRegisterWritePair pairs[kQVBatchPairs];
};
static_assert(sizeof(QVRegisterWriteBatch) == 66);

#pragma pack(pop)

// One table per frequency code 1-5, each of seven entries (readout codes 0
// to 6) and an end entry with minimum link speed 0.
inline constexpr std::size_t kQVReadoutCodes = 7;
using QVReadoutRateTable = std::array<QVReadoutRateEntry, kQVReadoutCodes + 1>;
using QVReadoutRateTables = std::array<QVReadoutRateTable, 5>;

// The tables of a chip from its rate targets (frequency 1-5 by readout
// code); every other column is common to all chips.
QVReadoutRateTables QVMakeReadoutRateTables(const uint16_t (&targets)[5][kQVReadoutCodes], uint8_t secondCode);

// The first entry of the frequency's table whose minimum link speed is at
// most `linkSpeed` and whose target is at least `rateTarget`; null when
// none fits or the frequency code is outside 1-5.
const QVReadoutRateEntry* QVFindReadoutRate(const QVReadoutRateTables& tables, uint8_t frequencyCode,
                                            uint32_t linkSpeed, uint16_t rateTarget);

// The chip-revision code from registers 157 (id), 158 (type), 159
// (revision); 0 for a chip the stack does not know.
uint32_t QVBuildChipRevCode(uint8_t id, uint8_t type, uint8_t revision);

// Decodes `binCount` bins of two bytes, the low 7 bits first, into `bins`.
// Returns the bytes used, 0 when `block` is too short (nothing written).
std::size_t QVDecodeHistogramBins(std::span<const uint8_t> block, std::span<uint16_t> bins);

// Marks the blocks of `map` (c x r, row by row, all 1 on entry) that lie
// outside the finger's contact area with 0, and returns the contact
// percent. The contact area is found from both sides, row by row: each
// side stops at its first block with content, and a later row never looks
// further in than the previous row's find. A block has content when at
// least b*b/4 of its pixels are not white (255).
uint32_t QVContactRegionOf(std::span<const uint8_t> pixels, std::span<uint8_t> map, uint32_t width, uint32_t height,
                           uint32_t blockSize);
