#include <algorithm>

#include "core/matcher/vask_matcher.h"

namespace {

constexpr uint16_t kEnrollContentLo = 30;
constexpr int32_t kReplaceMargin = 20;

// Truncated toward zero and held to 0 to 100; a figure that is no number
// counts as 0.
uint16_t percent(float value) {
    if (!(value > 0.0f)) return 0;
    return static_cast<uint16_t>(std::min(value, 100.0f));
}

}  // namespace

int32_t QVVaskSensorType(uint16_t columns, uint16_t rows) {
    if (columns == 128 && rows == 128) return 101;
    if (columns == 96 && rows == 96) return 24;
    return 0;
}

QVImageQuality QVVaskImageQuality(float quality, float strength) {
    const float scaled = quality < 80.0f ? quality : 80.0f + (quality - 80.0f) / 3.0f;
    return QVImageQuality{percent(strength * 100.0f), percent(scaled)};
}

const char16_t* QVVaskEnrollTag(int32_t coreClass, QVImageQuality quality, uint32_t enrollQualityLo) {
    if (coreClass == QV_NO_CORE) return u"NO_CORE_IMAGE";
    if (quality.quality > enrollQualityLo && quality.content > kEnrollContentLo) return u"GD_ENRL_IMAGE";
    return u"PR_ENRL_IMAGE";
}

bool QVVaskReplacesFinal(uint32_t currentView, QVImageQuality current, int32_t currentClass, uint16_t finalQuality,
                         int32_t finalClass) {
    if (currentView == 0) return true;
    if (current.content <= kEnrollContentLo) return false;
    const int32_t d = finalQuality, e = current.quality;
    if (d + kReplaceMargin < e) return true;
    if (!(d - kReplaceMargin < e)) return false;
    return (currentClass == finalClass && d < e) || (currentClass == QV_CORE_OK && finalClass != QV_CORE_OK) ||
           (currentClass == QV_CORE_TOO_LOW && finalClass == QV_NO_CORE);
}
