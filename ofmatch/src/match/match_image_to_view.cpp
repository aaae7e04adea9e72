#include "ofmatch/match.h"
#include "ofmatch/status.h"

int32_t MatchImageToView(const MatcherImage* image, const ViewFeatures* features, FeatureMatchResult* result) {
    result->registration = RegistrationResult{};
    result->registration.score = kNoMatchScore;
    result->totalScore = kNoMatchScore;
    if (image->pixels == nullptr || features->map == nullptr) return kOfmBadGeometry;
    OrientationMap probeMap{0, 0, nullptr, 0};
    const int32_t extracted =
        ExtractOrientationMapRaw(image->pixels, image->width, image->height, image->border, image->is500dpi, &probeMap);
    if (extracted != kOfmOk) {
        FreeOrientationMap(&probeMap);
        return extracted == kOfmBadGeometry ? kOfmBadGeometry : kOfmOutOfMemory;
    }
    const OrientationMap referenceMap{features->columns, features->rows, features->map,
                                      features->columns * features->rows};
    const int32_t status = MatchFeatures(image, &probeMap, &referenceMap, &features->landmarks, nullptr, result);
    FreeOrientationMap(&probeMap);
    return status;
}
