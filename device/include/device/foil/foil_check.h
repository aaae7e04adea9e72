#pragma once
// The foil check: two histogram frames at special analog settings, the first
// at a frequency where skin couples strongly and the second where it couples
// weakly. Skin darkens the first frame far more than the second; a thin foil
// over the sensor keeps both about as white, so the share of white pixels
// (bin 0) of the first frame against the second tells a foil from a finger.
//
// The input stream runs the frames (`CQVSensorInput::QVFoilStep`); this
// header holds what the frames are judged and logged by.
#include <cstdint>
#include <string>
#include <string_view>

class CQVBaseFingerprintChip;

// The first frame's white count is kept below this; past it the gain is
// raised and the frame taken again.
inline constexpr uint16_t kQVFoilMaxWhiteCount = 3072;
// White ratios (percent) from which the finger counts as behind a foil.
inline constexpr uint32_t kQVFoilRatioThreshold = 80;
// Statuses of the answer SEN_OPS_SPOOF_DETECT_RESULT.
inline constexpr int16_t kQVFoilAnswered = 0;
inline constexpr int16_t kQVFoilTimedOut = 2;  // the finger left during the check

inline constexpr char kQVFoilInfoLogName[] = "FFInfoLog.txt";
inline constexpr char kQVFoilInfoLogRotated[] = "FFInfoLog1.txt";
// Past this size the info log moves aside to kQVFoilInfoLogRotated.
inline constexpr uint64_t kQVFoilInfoLogRotateBytes = 5120000;
// The data-collection level from which the info log is written.
inline constexpr uint32_t kQVFoilInfoLogLevel = 2;

struct QVFoilDecision {
    uint32_t ratio;  // white count 1 x 100 / white count 2
    bool foil;
};

// A second frame without white pixels counts as ratio 100: no skin at all.
QVFoilDecision QVDecideFoil(uint32_t whiteCount1, uint32_t whiteCount2);

// The data line of one foil frame: the chip's analog settings as they stand
// and the first eight bins of `bins`, without a line end.
std::string QVFoilDataLine(const CQVBaseFingerprintChip& chip, const uint16_t (&bins)[16]);

// Appends `line` and a line feed to the info log in `directory` (with or
// without its trailing separator), moving a full log aside first. False when
// the directory is refused or the file cannot be written.
bool QVAppendFoilInfoLog(std::string_view directory, std::string_view line);
