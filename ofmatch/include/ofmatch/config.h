#pragma once
// Process-wide configuration of the orientation-field matcher.
//
// The library keeps one set of values that every operation reads while it
// runs. It is not reentrant: callers serialise every call sequence (set the
// configuration, extract or match) with a lock of their own.
#include <cstdint>

struct MatcherConfig {
    int32_t blobMode;   // 0: view blobs hold the map only; 1: map plus landmark block or image
    int32_t tableMode;  // row selector of the threshold tables
    int16_t width;
    int16_t height;
    int16_t border;     // pixels ignored at each edge
    int32_t is500dpi;
    int32_t phase;      // 0 enrol, 1 match
};

// The image geometry as the configuration holds it.
struct MatcherGeometry {
    int16_t width;
    int16_t height;
    int16_t border;
    int32_t is500dpi;
};

constexpr int32_t kNoMatchScore = -4000;
constexpr int32_t kScoreCeiling = 10000;
constexpr int32_t kLandmarkCountLimit = 5;
constexpr int32_t kLandmarkBlockSize = 340;

// Stores every field, sets blob mode and table mode to mode, phase to 0.
void SetMatcherConfig(int32_t mode, int16_t width, int16_t height, int16_t border, int32_t is500dpi);
void SetMatcherPhase(int32_t tableMode, int32_t phase);

const MatcherConfig& GetMatcherConfig();
int32_t GetMatcherPhase();
int32_t GetMatcherTableMode();
int32_t GetMatcherBlobMode();
MatcherGeometry GetMatcherGeometry();
int32_t GetMatcherInnerArea();  // (width - 2 border) x (height - 2 border)
int32_t GetMatcherPixelArea();  // width x height

// Threshold tables. A table mode or phase outside 0..1 reads as the nearest row.
int16_t GetViewAcceptanceScore();
int16_t GetEdgeLinkScore();
int16_t GetWalkFollowScore();
int16_t GetMinimumOverlapPercent();
