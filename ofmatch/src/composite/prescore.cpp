// A cheap look before matching: how well the probe's orientation histogram
// agrees with the best of the views, and how far apart their sizes are.
#include "ofmatch/blobs.h"
#include "ofmatch/composite.h"
#include "ofmatch/field.h"
#include "ofmatch/status.h"

namespace {

int32_t CompareWithView(OrientationField* probe, const CompositeNode& view, int32_t is500dpi, int32_t* correlation,
                        int32_t* difference) {
    OrientationMap map{0, 0, nullptr, 0};
    if (ReadOrientationMapView(view.blob, static_cast<size_t>(view.blobLength), &map) != kOfmOk) return kOfmFailed;
    OrientationField field;
    int32_t status = BuildOrientationField(&map, is500dpi, &field);
    if (status != kOfmOk) return status;
    status = CompareOrientationHistograms(probe, &field, correlation, difference);
    FreeOrientationField(&field);
    return status;
}

}  // namespace

int32_t PrescoreImageToComposite(const uint8_t* probeMapBlob, size_t length, const CompositeTemplate* t,
                                 int32_t* bestCorrelation, int32_t* largestAreaDifference, int32_t is500dpi) {
    *bestCorrelation = 0;
    *largestAreaDifference = 0;
    OrientationMap probeMap{0, 0, nullptr, 0};
    if (ReadOrientationMapView(probeMapBlob, length, &probeMap) != kOfmOk) return kOfmFailed;
    OrientationField probe;
    int32_t status = BuildOrientationField(&probeMap, is500dpi, &probe);
    if (status != kOfmOk) return status;
    bool first = true;
    for (int16_t v = 0; v < t->views.count && status == kOfmOk; ++v) {
        const CompositeNode* view = t->views.slots[v];
        if (view == nullptr) continue;
        int32_t correlation = 0, difference = 0;
        status = CompareWithView(&probe, *view, is500dpi, &correlation, &difference);
        if (status != kOfmOk) break;
        if (first || correlation > *bestCorrelation) *bestCorrelation = correlation;
        if (first || difference > *largestAreaDifference) *largestAreaDifference = difference;
        first = false;
    }
    FreeOrientationField(&probe);
    if (status != kOfmOk) *bestCorrelation = *largestAreaDifference = 0;
    return status;
}
