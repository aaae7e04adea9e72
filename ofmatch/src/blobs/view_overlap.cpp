#include "ofmatch/blobs.h"
#include "ofmatch/config.h"
#include "ofmatch/field.h"
#include "ofmatch/status.h"

int32_t ViewOverlap(const uint8_t* referenceBlob, size_t referenceLength, uint8_t* probeBlob, size_t probeLength,
                    const AlignmentRecord* alignment, int32_t counts[2]) {
    OrientationMap referenceMap, probeMap;
    if (ReadOrientationMapView(referenceBlob, referenceLength, &referenceMap) != kOfmOk ||
        ReadOrientationMapView(probeBlob, probeLength, &probeMap) != kOfmOk)
        return kOfmFailed;
    const int32_t is500dpi = GetMatcherGeometry().is500dpi;
    OrientationField reference, probe;
    if (BuildOrientationField(&referenceMap, is500dpi, &reference) != kOfmOk) return kOfmOutOfMemory;
    if (BuildOrientationField(&probeMap, is500dpi, &probe) != kOfmOk) {
        FreeOrientationField(&reference);
        return kOfmOutOfMemory;
    }
    const Pose pose{alignment->rotation, alignment->dx, alignment->dy};
    BlockRect rect;
    OverlapCounts(FieldPair{&reference, &probe}, pose, 1, &rect, counts);
    StoreOrientationField(&probe, probeMap.cells);
    FreeOrientationField(&probe);
    FreeOrientationField(&reference);
    return kOfmOk;
}
