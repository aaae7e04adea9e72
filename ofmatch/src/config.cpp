#include "ofmatch/config.h"

namespace {

MatcherConfig g_config{};

// Thresholds by table mode (row) and phase (column).
constexpr int16_t kViewAcceptanceScore[2][2] = {{500, 800}, {180, 280}};
constexpr int16_t kEdgeLinkScore[2] = {350, 80};
constexpr int16_t kWalkFollowScore[2] = {150, 80};
constexpr int16_t kMinimumOverlapPercent[2] = {13, 25};

int32_t Row(int32_t v) { return v <= 0 ? 0 : 1; }

}  // namespace

void SetMatcherConfig(int32_t mode, int16_t width, int16_t height, int16_t border, int32_t is500dpi) {
    g_config.blobMode = mode;
    g_config.tableMode = mode;
    g_config.width = width;
    g_config.height = height;
    g_config.border = border;
    g_config.is500dpi = is500dpi;
    g_config.phase = 0;
}

void SetMatcherPhase(int32_t tableMode, int32_t phase) {
    g_config.tableMode = tableMode;
    g_config.phase = phase;
}

const MatcherConfig& GetMatcherConfig() { return g_config; }
int32_t GetMatcherPhase() { return g_config.phase; }
int32_t GetMatcherTableMode() { return g_config.tableMode; }
int32_t GetMatcherBlobMode() { return g_config.blobMode; }

MatcherGeometry GetMatcherGeometry() {
    return MatcherGeometry{g_config.width, g_config.height, g_config.border, g_config.is500dpi};
}

int32_t GetMatcherInnerArea() {
    return (g_config.width - 2 * g_config.border) * (g_config.height - 2 * g_config.border);
}

int32_t GetMatcherPixelArea() { return g_config.width * g_config.height; }

int16_t GetViewAcceptanceScore() { return kViewAcceptanceScore[Row(g_config.tableMode)][Row(g_config.phase)]; }
int16_t GetEdgeLinkScore() { return kEdgeLinkScore[Row(g_config.tableMode)]; }
int16_t GetWalkFollowScore() { return kWalkFollowScore[Row(g_config.tableMode)]; }
int16_t GetMinimumOverlapPercent() { return kMinimumOverlapPercent[Row(g_config.phase)]; }
