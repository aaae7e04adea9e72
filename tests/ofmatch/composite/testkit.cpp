#include "compositetest/testkit.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "emu/fingergen.h"

namespace compositetest {

namespace {

struct Stored {
    std::vector<uint8_t> pixels;
    MatcherImage image;
};

}  // namespace

const MatcherImage& Touch(uint32_t finger, uint32_t impression) {
    static std::mutex lock;
    static std::map<std::pair<uint32_t, uint32_t>, std::unique_ptr<Stored>> cache;
    static emu::FingerGenerator generator(2026);
    std::lock_guard<std::mutex> hold(lock);
    auto& slot = cache[{finger, impression}];
    if (!slot) {
        slot = std::make_unique<Stored>();
        slot->pixels = generator.impression(finger, impression, emu::SensorGeometry{128, 128, 500}).pixels;
        slot->image = MatcherImage{128, 128, 0, 1, slot->pixels.data()};
    }
    return slot->image;
}

ViewPairRecord Pair(int16_t a, int16_t b, int16_t referenceArea, int16_t probeArea, int16_t overlap, int32_t score) {
    ViewPairRecord pair{};
    ResetAlignmentRecord(&pair.alignment);
    pair.viewA = a;
    pair.viewB = b;
    pair.alignment.rotation = static_cast<int16_t>(5 * a - 7 * b);
    pair.alignment.dx = static_cast<int16_t>(-11 * b);
    pair.alignment.dy = static_cast<int16_t>(13 * a);
    pair.alignment.rotationTolerance = 3;
    pair.alignment.xTolerance = 3;
    pair.alignment.yTolerance = 4;
    pair.alignment.score = score;
    pair.alignment.referenceArea = referenceArea;
    pair.alignment.probeArea = probeArea;
    pair.alignment.overlap = overlap;
    return pair;
}

void Build(CompositeTemplate* t, int16_t n, int32_t mode, int16_t views, const std::vector<Link>& links,
           bool blobsOnly) {
    ASSERT_EQ(CreateCompositeTemplate(n, mode, t), 0);
    for (int16_t v = 0; v < views; ++v) {
        const std::string id = "touch-" + std::to_string(v);
        if (blobsOnly) {
            std::vector<uint8_t> blob(static_cast<size_t>(t->viewBlobSize), 0);
            ASSERT_EQ(AddViewBlob(t, id.c_str(), blob.data(), static_cast<int32_t>(blob.size())), v);
        } else {
            ASSERT_EQ(AddView(t, &Touch(7, static_cast<uint32_t>(v)), id.c_str()), v);
        }
    }
    for (const Link& l : links) {
        ViewPairRecord pair = Pair(l.a, l.b, 300, 280, static_cast<int16_t>(40 + 10 * l.b));
        EXPECT_GE(LinkViews(t, &pair), 0);
        FreeAlignmentRecord(&pair.alignment);
    }
}

std::string GraphFaults(const CompositeTemplate& t) {
    const int16_t n = t.maxNodes, pairs = static_cast<int16_t>(n * (n - 1) / 2);
    if (t.vertices.count != n || t.views.count != n || t.imageCopies.count != n || t.edges.count != pairs ||
        t.pairs.count != pairs || t.candidates.count != pairs)
        return "array sizes";
    for (int16_t v = 0; v < n; ++v) {
        if ((t.vertices.slots[v] != nullptr) != (t.views.slots[v] != nullptr)) return "vertex without view " + std::to_string(v);
        if (t.views.slots[v] == nullptr && t.imageCopies.slots[v] != nullptr) return "image copy of an empty slot";
    }
    std::vector<int> onLists(static_cast<size_t>(pairs), 0);
    for (int16_t v = 0; v < n; ++v) {
        const GraphVertex* vertex = t.vertices.slots[v];
        if (vertex == nullptr) continue;
        int16_t last = -1, steps = 0;
        for (int16_t e = vertex->firstEdge; e >= 0; ++steps) {
            if (steps > pairs || e >= pairs || t.edges.slots[e] == nullptr) return "list of view " + std::to_string(v);
            const GraphEdge& edge = *t.edges.slots[e];
            if (edge.viewA != v && edge.viewB != v) return "foreign edge on list of " + std::to_string(v);
            ++onLists[static_cast<size_t>(e)];
            last = e;
            e = edge.viewA == v ? edge.nextA : edge.nextB;
        }
        if (last != vertex->lastEdge) return "last edge of view " + std::to_string(v);
    }
    for (int16_t e = 0; e < pairs; ++e) {
        const GraphEdge* edge = t.edges.slots[e];
        const ViewPairRecord* pair = t.pairs.slots[e];
        if ((edge != nullptr) != (pair != nullptr)) return "edge and pair slot " + std::to_string(e);
        if (edge == nullptr) {
            if (onLists[static_cast<size_t>(e)] != 0) return "free edge on a list";
            continue;
        }
        if (edge->viewA == edge->viewB || pair->viewA != edge->viewA || pair->viewB != edge->viewB)
            return "edge views " + std::to_string(e);
        if (SlotArrayAt(t.views, edge->viewA) == nullptr || SlotArrayAt(t.views, edge->viewB) == nullptr)
            return "edge to an empty view";
        if (onLists[static_cast<size_t>(e)] != 2) return "edge " + std::to_string(e) + " not on both lists once";
    }
    return "";
}

}  // namespace compositetest
