#pragma once
// The thresholds of the operations manager's frame tests. They live as DWORD
// values under HKLM "Software\Quorvanel\Norvik\OPS", are read once when the
// manager is built and written back with their defaults where missing. The
// manager keeps the low 16 bits of each, except the whitening switch.
#include <cstdint>

struct QVOpsSettings {
    uint16_t far100Pct = 100;               // "Ops100*FARPct": FAR limit of the match parameters, 1/100 percent
    uint16_t earlyOutQuality = 65;          // a frame of this quality ends frame collection
    uint16_t acquireImageQuality = 50;      // lowest quality an acquisition accepts with a core
    uint16_t stabilityToComputeRF = 18;     // frames below it are not analysed
    uint16_t stabilityToRunMatcher = 20;    // with few bad blocks, the matcher runs from here
    uint16_t stabilityToReportDampness = 6;
    uint16_t earlyOutBadBlockPct = 20;      // acquire: accepted without the matcher's quality test again
    uint16_t badBlockPctToRunMatcher = 30;
    uint16_t badBlockPctToReportDampness = 10;
    uint16_t lowCoreBelowCenterPct = 50;    // a core this far below the centre is too low
    uint32_t removeBackground = 0;          // non-zero: accepted frames are whitened outside the finger
};

// From this stability code on the matcher runs whatever the bad blocks.
inline constexpr int16_t kQVOpsStabilityAlwaysMatch = 32;
// Transaction frames with more bad blocks than this are poor, whatever the settings.
inline constexpr int16_t kQVOpsBadRfmPct = 30;
// Prompt type of a frame without a core.
inline constexpr uint16_t kQVPromptCoreNotFound = 10;
// Characters of an image class tag buffer, with room for the NUL.
inline constexpr uint32_t kQVImageTagChars = 16;
