#pragma once
// Every tunable constant of the generator in one place. Lengths are master
// pixels at 500 dpi unless the name says otherwise (1 mm = 19.685 px).

namespace emu::fingergen::tuning {

// Master canvas and the finger outline on it.
inline constexpr int kMasterWidth = 344;
inline constexpr int kMasterHeight = 440;
inline constexpr double kFingerSemiAxisX = 160.0;
inline constexpr double kFingerSemiAxisY = 205.0;
inline constexpr double kFingerCentreY = 222.0;

// Pattern class shares (arch, tented arch, left loop, right loop, whorl),
// close to the published counts of large ten-print collections.
inline constexpr double kClassShare[5] = {0.037, 0.029, 0.338, 0.317, 0.279};

// Ridge period map: a smooth random field around the typical period.
inline constexpr double kPeriodMean = 9.0;
inline constexpr double kPeriodSpread = 1.1;  // largest excursion of the smooth field
inline constexpr double kPeriodMin = 7.0;
inline constexpr double kPeriodMax = 12.0;

// Gabor growth: one seed per kSeedSpacing^2 cell, kGrowthIterations rounds
// of oriented band-pass filtering followed by saturation with kGrowthGain.
inline constexpr double kSeedSpacing = 40.0;
inline constexpr int kGrowthIterations = 8;
inline constexpr double kGrowthGain = 4.0;
inline constexpr int kOrientationBins = 32;
inline constexpr double kPeriodBinStep = 0.5;
inline constexpr double kAcrossSigma = 0.42;  // of the period
inline constexpr double kAcrossReach = 1.1;   // of the period
inline constexpr double kAlongSigma = 3.5;
inline constexpr int kAlongTaps = 3;  // each side, kAlongStep apart
inline constexpr double kAlongStep = 2.0;

// Pose of an impression.
inline constexpr double kMaxRotationDeg = 25.0;
inline constexpr double kAimedMaxRotationDeg = 12.0;         // a finger aimed at the sensor, its guide
inline constexpr double kPlacementJitter = 45.0;             // usual offset of the finger from the window centre
inline constexpr double kPartialPlacementShare = 0.2;        // touches that cover only part of the window
inline constexpr double kAimedPartialPlacementShare = 0.02;  // the same for a finger aimed at the sensor
inline constexpr double kPartialOffsetMin = 0.35;            // of the window size, in master pixels
inline constexpr double kPartialOffsetMax = 0.7;

// Contact area: the pressed part of the finger, an irregular ellipse.
inline constexpr double kContactSemiAxisX = 138.0;
inline constexpr double kContactSemiAxisY = 178.0;
inline constexpr double kContactRoughness = 0.07;
inline constexpr double kContactFade = 18.0;  // contrast falls off this close to the edge

// Skin distortion: the largest displacement one radius from the contact
// centre. Two touches of a finger differ by several pixels across a window
// (about 6 master pixels in the middle of the spread for a 96-pixel window
// at 250 dpi, once their poses are taken out), as real touches do.
inline constexpr double kDistortionMax = 24.0;
inline constexpr double kDistortionRadius = 150.0;

// Pressure and moisture.
inline constexpr double kPressureMin = 0.65;
inline constexpr double kPressureMax = 1.35;
inline constexpr double kRidgeWidthBias = 0.35;  // ridge threshold shift per unit of wetness
inline constexpr double kDryBreakCell = 5.0;     // size of the dry-break blotches
inline constexpr double kWetBlotchCell = 9.0;

// Grey levels and noise.
inline constexpr double kBackgroundMin = 215.0;
inline constexpr double kBackgroundMax = 245.0;
inline constexpr double kValleyMin = 185.0;
inline constexpr double kValleyMax = 215.0;
inline constexpr double kRidgeContrastMin = 110.0;
inline constexpr double kRidgeContrastMax = 160.0;
inline constexpr double kNoiseSigmaMin = 3.0;
inline constexpr double kNoiseSigmaMax = 8.0;

inline constexpr int kMasterCacheSize = 64;

}  // namespace emu::fingergen::tuning
