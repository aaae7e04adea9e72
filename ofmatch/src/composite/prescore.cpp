// A cheap look before matching: how well the probe's orientation histogram
// agrees with the best of the views, and how far apart their sizes are.
#include <cstdlib>

#include "ofmatch/blobs.h"
#include "ofmatch/composite.h"
#include "ofmatch/field.h"
#include "ofmatch/status.h"

namespace {

int32_t ViewHistogram(const CompositeNode& view, int32_t is500dpi, OrientationHistogram* histogram) {
    OrientationMap map{0, 0, nullptr, 0};
    if (ReadOrientationMapView(view.blob, static_cast<size_t>(view.blobLength), &map) != kOfmOk) return kOfmFailed;
    OrientationField field;
    const int32_t status = BuildOrientationField(&map, is500dpi, &field);
    if (status != kOfmOk) return status;
    CountOrientationAngles(field, histogram);
    FreeOrientationField(&field);
    return kOfmOk;
}

}  // namespace

// The probe's histogram is counted once for all the views.
int32_t PrescoreImageToComposite(const uint8_t* probeMapBlob, size_t length, const CompositeTemplate* t,
                                 int32_t* bestCorrelation, int32_t* largestAreaDifference, int32_t is500dpi) {
    *bestCorrelation = 0;
    *largestAreaDifference = 0;
    OrientationMap probeMap{0, 0, nullptr, 0};
    if (ReadOrientationMapView(probeMapBlob, length, &probeMap) != kOfmOk) return kOfmFailed;
    OrientationField probe;
    int32_t status = BuildOrientationField(&probeMap, is500dpi, &probe);
    if (status != kOfmOk) return status;
    OrientationHistogram probeHistogram;
    CountOrientationAngles(probe, &probeHistogram);
    FreeOrientationField(&probe);
    bool first = true;
    for (int16_t v = 0; v < t->views.count; ++v) {
        const CompositeNode* view = t->views.slots[v];
        if (view == nullptr) continue;
        OrientationHistogram viewHistogram;
        status = ViewHistogram(*view, is500dpi, &viewHistogram);
        if (status != kOfmOk) break;
        const int32_t correlation = BestHistogramSimilarity(probeHistogram, viewHistogram);
        const int32_t difference = std::abs(viewHistogram.total - probeHistogram.total);
        if (first || correlation > *bestCorrelation) *bestCorrelation = correlation;
        if (first || difference > *largestAreaDifference) *largestAreaDifference = difference;
        first = false;
    }
    if (status != kOfmOk) *bestCorrelation = *largestAreaDifference = 0;
    return status;
}
