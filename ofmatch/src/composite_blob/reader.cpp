// Stored templates come from the database, from client imports and from
// callers' verify templates: every count, length and index is checked
// against the bytes and the arrays before it is used.
#include <cstring>

#include "big_endian.h"
#include "layout.h"
#include "ofmatch/allocate.h"
#include "ofmatch/blobs.h"
#include "ofmatch/composite_blob.h"
#include "ofmatch/config.h"
#include "ofmatch/status.h"

namespace {

using ofm::BigEndianReader;

struct Header {
    uint32_t tableMode;
    uint32_t viewBlobSize;
    uint32_t viewSlots;
    uint32_t slots[4];  // vertices, edges, views, pairs
    uint32_t capacities[4];
};

bool ReadHeader(BigEndianReader& r, Header* h) {
    h->tableMode = r.U16();
    h->viewBlobSize = r.U16();
    h->viewSlots = r.U16();
    for (int32_t i = 0; i < 4; ++i) {
        h->slots[i] = r.U16();
        h->capacities[i] = r.U16();
    }
    return !r.failed() && h->tableMode <= 1 && h->viewSlots >= 1 &&
           h->viewSlots <= static_cast<uint32_t>(kCompositeMaxViews);
}

// The header's arrays must fit the ones made for its view-slot count.
bool ArraysFit(const Header& h, const CompositeTemplate& t) {
    const int16_t sizes[4] = {t.vertices.count, t.edges.count, t.views.count, t.pairs.count};
    for (int32_t i = 0; i < 4; ++i)
        if (h.slots[i] > static_cast<uint32_t>(sizes[i]) || h.capacities[i] > static_cast<uint32_t>(sizes[i]))
            return false;
    return h.viewBlobSize == static_cast<uint32_t>(t.viewBlobSize);
}

// The presence flag of an entry: 1 present, 0 empty, anything else fails.
bool Present(BigEndianReader& r) {
    const uint32_t flag = r.U8();
    if (flag > ofm::kPresent) r.Fail();
    return flag == ofm::kPresent && !r.failed();
}

void ReadVertices(BigEndianReader& r, uint32_t slots, CompositeTemplate* t) {
    for (int16_t v = 0; v < static_cast<int16_t>(slots) && !r.failed(); ++v) {
        if (!Present(r)) continue;
        const uint32_t b = r.U8();
        GraphVertex* vertex = SlotArrayNew(&t->vertices, v);
        if (vertex == nullptr) return r.Fail();
        *vertex = GraphVertex{ofm::NibbleIndex(b >> 4), ofm::NibbleIndex(b & 0xF)};
    }
}

void ReadEdges(BigEndianReader& r, uint32_t slots, CompositeTemplate* t) {
    for (int16_t e = 0; e < static_cast<int16_t>(slots) && !r.failed(); ++e) {
        if (!Present(r)) continue;
        const uint32_t views = r.U8(), next = r.U8();
        GraphEdge* edge = SlotArrayNew(&t->edges, e);
        if (edge == nullptr) return r.Fail();
        *edge = GraphEdge{ofm::NibbleIndex(views >> 4), ofm::NibbleIndex(views & 0xF), ofm::NibbleIndex(next >> 4),
                          ofm::NibbleIndex(next & 0xF)};
    }
}

bool ReadLandmarks(BigEndianReader& r, uint32_t length, uint8_t* block) {
    if (length < static_cast<uint32_t>(kLandmarkHeaderSize) || length > static_cast<uint32_t>(kLandmarkBlockSize))
        return false;
    const uint8_t* bytes = r.Take(length);
    if (bytes == nullptr) return false;
    std::memcpy(block, bytes, length);
    LandmarkBlock parsed;
    return ReadLandmarkBlock(block, kLandmarkBlockSize, &parsed) == kOfmOk &&
           parsed.usedSize == static_cast<int32_t>(length);
}

bool ReadView(BigEndianReader& r, const CompositeTemplate& t, CompositeNode* node) {
    const uint32_t zero = r.U8();
    const uint8_t* id = r.Take(ofm::kTransactionIdStored);
    const uint32_t packed = r.U16(), landmarks = r.U16(), columns = r.U8(), rows = r.U8();
    const MatcherGeometry g = GetMatcherGeometry();
    const uint32_t mapBytes = columns * rows;
    if (r.failed() || zero != 0 || columns != static_cast<uint32_t>((g.width - 2 * g.border) / 4) ||
        rows != static_cast<uint32_t>((g.height - 2 * g.border) / 4) || packed == 0)
        return false;
    const bool mapOnly = mapBytes + 2 == static_cast<uint32_t>(t.viewBlobSize);
    // Map-only views get 12 zero bytes after the map, where a landmark
    // block's header would be, so that they read as having none.
    node->blobLength = t.viewBlobSize + (mapOnly ? kImageHeaderSize : 0);
    node->blob = static_cast<uint8_t*>(ofm::AllocateZeroed(static_cast<size_t>(node->blobLength), 1));
    if (node->blob == nullptr || mapBytes + 2 + (mapOnly ? 0 : kLandmarkBlockSize) > static_cast<uint32_t>(node->blobLength))
        return false;
    std::memcpy(node->transactionId, id, ofm::kTransactionIdStored);
    node->blob[0] = static_cast<uint8_t>(columns);
    node->blob[1] = static_cast<uint8_t>(rows);
    // Unpacking only reads through the cursor.
    MapCursor cursor{const_cast<uint8_t*>(r.here()), r.remaining(), 0};
    if (PackOrientationMap(node->blob + 2, &cursor, static_cast<int32_t>(packed), static_cast<int32_t>(rows),
                           static_cast<int32_t>(columns)) < 0)
        return false;
    r.Take(packed);
    if (mapOnly) return landmarks == 0;
    return ReadLandmarks(r, landmarks, node->blob + 2 + mapBytes);
}

void ReadViews(BigEndianReader& r, uint32_t slots, CompositeTemplate* t) {
    for (int16_t v = 0; v < static_cast<int16_t>(slots) && !r.failed(); ++v) {
        if (!Present(r)) continue;
        CompositeNode* node = SlotArrayNew(&t->views, v);
        if (node == nullptr || !ReadView(r, *t, node)) return r.Fail();
    }
}

void ReadPairs(BigEndianReader& r, uint32_t slots, CompositeTemplate* t) {
    for (int16_t e = 0; e < static_cast<int16_t>(slots) && !r.failed(); ++e) {
        if (!Present(r)) continue;
        ViewPairRecord* pair = SlotArrayNew(&t->pairs, e);
        if (pair == nullptr) return r.Fail();
        AlignmentRecord& a = pair->alignment;
        ResetAlignmentRecord(&a);
        a.rotation = static_cast<int16_t>(r.U16());
        a.dx = static_cast<int16_t>(r.U16());
        a.dy = static_cast<int16_t>(r.U16());
        a.rotationTolerance = static_cast<int16_t>(r.U8());
        const uint32_t tolerances = r.U8();
        a.xTolerance = ofm::NibbleIndex(tolerances >> 4);
        a.yTolerance = ofm::NibbleIndex(tolerances & 0xF);
        a.score = static_cast<int32_t>(r.U16());
        a.referenceArea = static_cast<int16_t>(r.U16());
        a.probeArea = static_cast<int16_t>(r.U16());
        a.overlap = static_cast<int16_t>(r.U16());
        const uint32_t views = r.U8();
        pair->viewA = ofm::NibbleIndex(views >> 4);
        pair->viewB = ofm::NibbleIndex(views & 0xF);
    }
}

bool IsView(const CompositeTemplate& t, int16_t v) { return SlotArrayAt(t.views, v) != nullptr; }

// The graph must be one the template's own operations could have built:
// vertices exactly for the views, edges exactly for the pair records and
// between the same two distinct views, and each vertex's list a chain
// through its own edges that ends at its last edge and holds each of them
// once.
bool GraphConsistent(const CompositeTemplate& t) {
    for (int16_t v = 0; v < t.maxNodes; ++v)
        if ((t.vertices.slots[v] != nullptr) != IsView(t, v)) return false;
    int32_t links = 0;
    for (int16_t e = 0; e < t.edges.count; ++e) {
        const GraphEdge* edge = t.edges.slots[e];
        const ViewPairRecord* pair = t.pairs.slots[e];
        if ((edge != nullptr) != (pair != nullptr)) return false;
        if (edge == nullptr) continue;
        if (edge->viewA == edge->viewB || !IsView(t, edge->viewA) || !IsView(t, edge->viewB) ||
            pair->viewA != edge->viewA || pair->viewB != edge->viewB)
            return false;
        links += 2;
    }
    bool seen[kCompositeMaxPairs][2] = {};
    for (int16_t v = 0; v < t.maxNodes; ++v) {
        const GraphVertex* vertex = t.vertices.slots[v];
        if (vertex == nullptr) continue;
        int16_t previous = -1;
        for (int16_t e = vertex->firstEdge; e >= 0;) {
            const GraphEdge* edge = SlotArrayAt(t.edges, e);
            if (edge == nullptr || (edge->viewA != v && edge->viewB != v)) return false;
            bool& once = seen[e][edge->viewA == v ? 0 : 1];
            if (once) return false;  // a cycle
            once = true;
            --links;
            previous = e;
            e = edge->viewA == v ? edge->nextA : edge->nextB;
        }
        if (previous != vertex->lastEdge) return false;
    }
    return links == 0;
}

}  // namespace

int32_t ReadCompositeTemplate(const uint8_t* blob, size_t length, CompositeTemplate* t) {
    if (t == nullptr) return kOfmFailed;
    std::memset(t, 0, sizeof(*t));
    if (blob == nullptr || length < static_cast<size_t>(kCompositeHeaderSize)) return kOfmFailed;
    BigEndianReader prefix(blob, length);
    const uint32_t total = prefix.U32();
    if (prefix.U32() != kCompositeBlobVersion || total < static_cast<uint32_t>(kCompositeHeaderSize) || total > length)
        return kOfmFailed;
    BigEndianReader r(blob, total);
    r.Take(8);
    Header h;
    if (!ReadHeader(r, &h)) return kOfmFailed;
    if (CreateCompositeTemplate(static_cast<int16_t>(h.viewSlots), static_cast<int32_t>(h.tableMode), t) != kOfmOk)
        return kOfmFailed;
    if (ArraysFit(h, *t)) {
        ReadVertices(r, h.slots[0], t);
        ReadEdges(r, h.slots[1], t);
        ReadViews(r, h.slots[2], t);
        ReadPairs(r, h.slots[3], t);
        if (!r.failed() && r.position() == total && GraphConsistent(*t)) return kOfmOk;
    }
    FreeCompositeTemplate(t);
    return kOfmFailed;
}
