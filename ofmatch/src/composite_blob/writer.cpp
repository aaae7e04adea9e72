#include <initializer_list>

#include "big_endian.h"
#include "layout.h"
#include "ofmatch/blobs.h"
#include "ofmatch/composite_blob.h"
#include "ofmatch/config.h"
#include "ofmatch/status.h"

namespace {

using ofm::BigEndianWriter;

void WriteHeader(const CompositeTemplate& t, BigEndianWriter& w) {
    w.U32(0);  // patched when everything else is written
    w.U32(kCompositeBlobVersion);
    w.U16(static_cast<uint32_t>(GetMatcherTableMode()));
    w.U16(static_cast<uint32_t>(t.viewBlobSize));
    w.U16(static_cast<uint32_t>(t.maxNodes));
    for (const int16_t slots : {t.vertices.count, t.edges.count, t.views.count, t.pairs.count}) {
        w.U16(static_cast<uint32_t>(slots));
        w.U16(static_cast<uint32_t>(slots));
    }
}

void WriteVertices(const CompositeTemplate& t, BigEndianWriter& w) {
    for (int16_t v = 0; v < t.vertices.count; ++v) {
        const GraphVertex* vertex = t.vertices.slots[v];
        w.U8(vertex != nullptr);
        if (vertex == nullptr) continue;
        if (!ofm::FitsNibble(vertex->firstEdge) || !ofm::FitsNibble(vertex->lastEdge)) w.Fail();
        w.U8(ofm::NibblePair(vertex->firstEdge, vertex->lastEdge));
    }
}

void WriteEdges(const CompositeTemplate& t, BigEndianWriter& w) {
    for (int16_t e = 0; e < t.edges.count; ++e) {
        const GraphEdge* edge = t.edges.slots[e];
        w.U8(edge != nullptr);
        if (edge == nullptr) continue;
        if (edge->viewA < 0 || !ofm::FitsNibble(edge->viewA) || edge->viewB < 0 || !ofm::FitsNibble(edge->viewB) ||
            !ofm::FitsNibble(edge->nextA) || !ofm::FitsNibble(edge->nextB))
            w.Fail();
        w.U8(ofm::NibblePair(edge->viewA, edge->viewB));
        w.U8(ofm::NibblePair(edge->nextA, edge->nextB));
    }
}

// The used part of the view's landmark block, or 0 bytes for map-only
// views; -1 when the blob is too short or its count is beyond five.
int32_t LandmarkLength(const CompositeTemplate& t, const CompositeNode& node, int32_t mapBytes) {
    if (mapBytes + 2 >= t.viewBlobSize) return 0;
    const int32_t block = mapBytes + 2;
    if (node.blobLength < block + kLandmarkHeaderSize) return -1;
    const int32_t count = node.blob[block + ofm::kLandmarkCountOffset] |
                          node.blob[block + ofm::kLandmarkCountOffset + 1] << 8;
    const int32_t used = count * kLandmarkRecordSize + kLandmarkHeaderSize;
    if (count > kLandmarkCountLimit || node.blobLength < block + used) return -1;
    return used;
}

void WriteView(const CompositeTemplate& t, const CompositeNode& node, BigEndianWriter& w) {
    if (node.blob == nullptr || node.blobLength < 2) return w.Fail();
    const uint8_t columns = node.blob[0], rows = node.blob[1];
    const int32_t mapBytes = columns * rows;
    const int32_t landmarks = mapBytes > 0 && node.blobLength >= mapBytes + 2 ? LandmarkLength(t, node, mapBytes) : -1;
    if (landmarks < 0) return w.Fail();
    w.U8(0);
    uint8_t id[ofm::kTransactionIdStored] = {};
    for (int32_t i = 0; i < ofm::kTransactionIdStored; ++i) id[i] = static_cast<uint8_t>(node.transactionId[i]);
    w.Bytes(id, sizeof(id));
    uint8_t* lengths = w.Reserve(4);
    w.U8(columns);
    w.U8(rows);
    if (w.failed()) return;
    // The packer only reads the map; it takes a mutable pointer because the
    // same entry point unpacks.
    MapCursor cursor{w.bytes(), w.capacity(), w.position()};
    const int32_t stored = PackOrientationMap(node.blob + 2, &cursor, 0, rows, columns);
    if (stored < 0) return w.Fail();
    w.Skip(static_cast<size_t>(stored));
    w.Bytes(node.blob + 2 + mapBytes, static_cast<size_t>(landmarks));
    if (w.failed()) return;
    BigEndianWriter::Put16(lengths, static_cast<uint32_t>(stored));
    BigEndianWriter::Put16(lengths + 2, static_cast<uint32_t>(landmarks));
}

void WriteViews(const CompositeTemplate& t, BigEndianWriter& w) {
    for (int16_t v = 0; v < t.views.count && !w.failed(); ++v) {
        const CompositeNode* node = t.views.slots[v];
        w.U8(node != nullptr);
        if (node != nullptr) WriteView(t, *node, w);
    }
}

void WritePair(const ViewPairRecord& pair, BigEndianWriter& w) {
    const AlignmentRecord& a = pair.alignment;
    if (a.rotationTolerance < 0 || a.rotationTolerance > 255 || !ofm::FitsNibble(a.xTolerance) ||
        !ofm::FitsNibble(a.yTolerance) || pair.viewA < 0 || !ofm::FitsNibble(pair.viewA) || pair.viewB < 0 ||
        !ofm::FitsNibble(pair.viewB))
        return w.Fail();
    for (const int16_t v : {a.rotation, a.dx, a.dy}) w.U16(static_cast<uint16_t>(v));
    w.U8(static_cast<uint32_t>(a.rotationTolerance));
    w.U8(ofm::NibblePair(a.xTolerance, a.yTolerance));
    w.U16(static_cast<uint32_t>(a.score) & 0xFFFFu);
    for (const int16_t v : {a.referenceArea, a.probeArea, a.overlap}) w.U16(static_cast<uint16_t>(v));
    w.U8(ofm::NibblePair(pair.viewA, pair.viewB));
}

void WritePairs(const CompositeTemplate& t, BigEndianWriter& w) {
    for (int16_t e = 0; e < t.pairs.count; ++e) {
        const ViewPairRecord* pair = t.pairs.slots[e];
        w.U8(pair != nullptr);
        if (pair != nullptr) WritePair(*pair, w);
    }
}

}  // namespace

int32_t CompositeTemplateMaxSize(const CompositeTemplate* t) {
    if (t == nullptr) return 0;
    return kCompositeHeaderSize + ofm::kVertexEntryBound * t->vertices.count + ofm::kEdgeEntryBound * t->edges.count +
           (t->viewBlobSize + ofm::kViewEntryOverhead) * t->views.count + ofm::kPairEntryBound * t->pairs.count;
}

int32_t WriteCompositeTemplate(const CompositeTemplate* t, uint8_t* buffer, size_t capacity) {
    if (t == nullptr || buffer == nullptr) return kOfmFailed;
    BigEndianWriter w(buffer, capacity);
    // Every index of the stored form is a nibble.
    if (capacity < static_cast<size_t>(CompositeTemplateMaxSize(t)) || t->edges.count > 15 ||
        t->vertices.count > 15 || t->views.count > 15 || t->pairs.count > 15) {
        w.Fail();
    } else {
        WriteHeader(*t, w);
        WriteVertices(*t, w);
        WriteEdges(*t, w);
        WriteViews(*t, w);
        WritePairs(*t, w);
    }
    if (capacity >= 4) BigEndianWriter(buffer, 4).U32(w.failed() ? 0 : static_cast<uint32_t>(w.position()));
    return w.failed() ? kOfmFailed : kOfmOk;
}

uint32_t CompositeTemplateSize(const uint8_t* blob, size_t length) {
    if (blob == nullptr || length < 8) return 0;
    ofm::BigEndianReader r(blob, length);
    const uint32_t total = r.U32();
    return r.U32() == kCompositeBlobVersion ? total : 0;
}
