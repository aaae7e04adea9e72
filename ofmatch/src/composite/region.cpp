#include <cstring>

#include "graph.h"
#include "ofmatch/composite.h"

int16_t LabelComponents(const CompositeTemplate* t, int16_t labels[kCompositeMaxViews],
                        int16_t sizes[kCompositeMaxViews]) {
    int16_t components = 0;
    for (int16_t v = 0; v < kCompositeMaxViews; ++v) {
        labels[v] = -1;
        sizes[v] = 0;
    }
    for (int16_t v = 0; v < t->maxNodes; ++v) {
        if (labels[v] >= 0 || SlotArrayAt(t->views, v) == nullptr) continue;
        uint8_t marks[kCompositeMaxViews] = {};
        ofm::MarkComponent(t, v, marks);
        marks[v] = 1;  // a view whose vertex is missing still counts as its own component
        for (int16_t u = 0; u < t->maxNodes; ++u)
            if (marks[u]) {
                labels[u] = components;
                ++sizes[components];
            }
        ++components;
    }
    return components;
}

namespace {

// The union of the region's views, counted pair by pair: a pair adds the
// area of each view not yet counted, less what the two share.
int32_t Coverage(const CompositeTemplate* t, const int16_t labels[kCompositeMaxViews], int16_t region) {
    bool counted[kCompositeMaxViews] = {};
    int32_t coverage = 0;
    for (int16_t e = 0; e < t->pairs.count; ++e) {
        const ViewPairRecord* pair = t->pairs.slots[e];
        if (pair == nullptr || pair->viewA < 0 || pair->viewA >= t->maxNodes || pair->viewB < 0 ||
            pair->viewB >= t->maxNodes || labels[pair->viewA] != region || pair->alignment.overlap <= 0)
            continue;
        const int32_t a = pair->alignment.referenceArea, b = pair->alignment.probeArea,
                      overlap = pair->alignment.overlap;
        if (!counted[pair->viewA] && !counted[pair->viewB])
            coverage += a + b - overlap;
        else if (!counted[pair->viewB])
            coverage += b - overlap;
        else if (!counted[pair->viewA])
            coverage += a - overlap;
        counted[pair->viewA] = counted[pair->viewB] = true;
    }
    return coverage;
}

}  // namespace

void FindBestRegion(CompositeTemplate* t, int32_t removeOthers, int32_t region[2]) {
    int16_t labels[kCompositeMaxViews], sizes[kCompositeMaxViews];
    const int16_t components = LabelComponents(t, labels, sizes);
    int16_t best = -1;
    for (int16_t c = 0; c < components; ++c)
        if (best < 0 || sizes[c] > sizes[best]) best = c;
    region[0] = best < 0 ? 0 : sizes[best];
    region[1] = best < 0 ? 0 : Coverage(t, labels, best);
    if (!removeOthers) return;
    for (int16_t v = 0; v < t->maxNodes; ++v)
        if (labels[v] >= 0 && labels[v] != best) RemoveView(t, v);
}

int32_t ViewRankKey(const CompositeTemplate* t, int16_t v) {
    int16_t labels[kCompositeMaxViews], sizes[kCompositeMaxViews];
    LabelComponents(t, labels, sizes);
    if (v < 0 || v >= t->maxNodes || labels[v] < 0) return -1;
    ofm::Neighbour neighbours[kCompositeMaxPairs];
    const int16_t edges = ofm::Neighbours(t, v, neighbours);
    int32_t overlap = 0;
    for (int16_t i = 0; i < edges; ++i) {
        const ViewPairRecord* pair = SlotArrayAt(t->pairs, neighbours[i].edge);
        if (pair != nullptr) overlap += pair->alignment.overlap;
    }
    int32_t redundancy = overlap / 50;
    if (redundancy > 255) redundancy = 255;
    if (redundancy < 0) redundancy = 0;
    return sizes[labels[v]] * 2048 + edges * 256 + 255 - redundancy;
}

int16_t PruneCompositeTemplate(CompositeTemplate* t) {
    int32_t region[2];
    FindBestRegion(t, 0, region);
    if (SlotArrayFirstFree(t->views) >= 0 || region[0] >= t->maxNodes) return -1;
    int16_t lowest = -1;
    int32_t lowestKey = 0;
    for (int16_t v = 0; v < t->maxNodes; ++v) {
        const int32_t key = ViewRankKey(t, v);
        if (lowest < 0 || key <= lowestKey) {
            lowest = v;
            lowestKey = key;
        }
    }
    RemoveView(t, lowest);
    return lowest;
}

int32_t CompositeQuality(int32_t coverage) { return coverage * 100 / kFullCoverage; }
