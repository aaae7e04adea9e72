#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "compositetest/testkit.h"
#include "golden.h"
#include "ofmatch/blobs.h"
#include "ofmatch/composite_blob.h"
#include "ofmatch/config.h"

namespace {

using namespace compositetest;
using Bytes = std::vector<uint8_t>;

struct Owned {
    Owned() { std::memset(&t, 0, sizeof(t)); }
    ~Owned() { FreeCompositeTemplate(&t); }
    CompositeTemplate t;
};

// Read from a heap copy of exactly the given length, so that reading past
// it is an address-sanitizer report.
int32_t ReadExact(const Bytes& blob, size_t length, CompositeTemplate* t) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[length > 0 ? length : 1]);
    std::memcpy(copy.get(), blob.data(), length);
    return ReadCompositeTemplate(copy.get(), length, t);
}

Bytes Write(const CompositeTemplate& t) {
    Bytes out(kCompositeContainerSize, 0xEE);
    EXPECT_EQ(WriteCompositeTemplate(&t, out.data(), out.size()), 0);
    out.resize(CompositeTemplateSize(out.data(), out.size()));
    return out;
}

TEST(CompositeBlobGolden, ReadsEveryFieldOfTheHandBuiltBlob) {
    const golden::Blob g = golden::Build();
    Owned read;
    ASSERT_EQ(ReadExact(g.bytes, g.bytes.size(), &read.t), 0);
    const CompositeTemplate& t = read.t;
    EXPECT_EQ(CompositeTemplateSize(g.bytes.data(), g.bytes.size()), g.bytes.size());
    EXPECT_EQ(t.maxNodes, 2);
    EXPECT_EQ(t.viewBlobSize, 1366);
    EXPECT_EQ(GetMatcherTableMode(), 1);
    EXPECT_EQ(GraphFaults(t), "");

    ASSERT_NE(t.vertices.slots[0], nullptr);
    EXPECT_EQ(t.vertices.slots[1]->firstEdge, 0);
    EXPECT_EQ(t.vertices.slots[1]->lastEdge, 0);
    const GraphEdge& edge = *t.edges.slots[0];
    EXPECT_EQ(std::vector<int>({edge.viewA, edge.viewB, edge.nextA, edge.nextB}), std::vector<int>({0, 1, -1, -1}));

    EXPECT_STREQ(t.views.slots[0]->transactionId, "enrol-0");
    EXPECT_STREQ(t.views.slots[1]->transactionId, "ABCDEFGHIJKLMNOPQ");
    for (int v = 0; v < 2; ++v) {
        const CompositeNode& node = *t.views.slots[v];
        ASSERT_EQ(node.blobLength, 1366);
        EXPECT_EQ(Bytes(node.blob, node.blob + 2), Bytes({32, 32}));
        EXPECT_EQ(Bytes(node.blob + 2, node.blob + 1026), v == 0 ? Bytes(1024, 0) : g.rawMap) << "map of view " << v;
        LandmarkBlock block;
        ASSERT_EQ(ReadLandmarkBlock(node.blob + 1026, 340, &block), 0);
        EXPECT_EQ(block.count, v);
    }
    LandmarkBlock block;
    ReadLandmarkBlock(t.views.slots[1]->blob + 1026, 340, &block);
    EXPECT_EQ(std::vector<int>({block.records[0].x, block.records[0].y, block.records[0].cover, block.records[0].quality}),
              std::vector<int>({60, 64, 25, 80}));
    EXPECT_EQ(Bytes(block.records[0].patch, block.records[0].patch + 62), g.patch);

    const ViewPairRecord& pair = *t.pairs.slots[0];
    const AlignmentRecord& a = pair.alignment;
    EXPECT_EQ(std::vector<int>({a.rotation, a.dx, a.dy, a.rotationTolerance, a.xTolerance, a.yTolerance}),
              std::vector<int>({-12, -40, 24, 3, -1, 3}));
    EXPECT_EQ(a.score, 65436) << "the score reads back unsigned";
    EXPECT_EQ(std::vector<int>({a.referenceArea, a.probeArea, a.overlap, a.usable, pair.viewA, pair.viewB}),
              std::vector<int>({300, 280, 120, 1, 0, 1}));
    EXPECT_EQ(a.landmarkScores, nullptr);

    EXPECT_EQ(Write(t), g.bytes) << "written back byte for byte";
}

TEST(CompositeBlobGolden, TheWriterProducesTheHandBuiltBlob) {
    const golden::Blob g = golden::Build();
    Owned built;
    ASSERT_EQ(CreateCompositeTemplate(2, 1, &built.t), 0);
    for (int v = 0; v < 2; ++v) {
        Bytes blob(1366, 0);
        blob[0] = blob[1] = 32;
        if (v == 1) std::memcpy(blob.data() + 2, g.rawMap.data(), 1024);
        const int16_t count = static_cast<int16_t>(v);
        LandmarkBlock block;
        ClearLandmarkBlock(&block);
        if (count == 1) {
            block.count = 1;
            block.usedSize = 76;
            block.records[0] = LandmarkRecord{60, 64, 25, 80, {}};
            std::memcpy(block.records[0].patch, g.patch.data(), 62);
        }
        WriteLandmarkBlock(&block, blob.data() + 1026);
        ASSERT_EQ(AddViewBlob(&built.t, v == 0 ? "enrol-0" : "ABCDEFGHIJKLMNOPQRS", blob.data(), 1366), v);
    }
    ViewPairRecord pair = Pair(0, 1, 300, 280, 120, -100);
    pair.alignment.rotation = -12;
    pair.alignment.dx = -40;
    pair.alignment.dy = 24;
    pair.alignment.rotationTolerance = 3;
    pair.alignment.xTolerance = -1;
    pair.alignment.yTolerance = 3;
    ASSERT_EQ(LinkViews(&built.t, &pair), 0);
    EXPECT_EQ(Write(built.t), g.bytes);
}

TEST(CompositeBlobRoundTrip, WriteReadWriteIsByteIdenticalForOneToSixViews) {
    for (int32_t mode : {1, 0}) {
        for (int16_t n = 1; n <= 6; ++n) {
            SCOPED_TRACE("mode " + std::to_string(mode) + ", " + std::to_string(n) + " views");
            std::vector<Link> links;
            for (int16_t b = 1; b < n; ++b)
                for (int16_t a = static_cast<int16_t>(b - 1); a >= 0; --a) links.push_back({b, a});
            Owned t;
            Build(&t.t, n, mode, n, links);
            if (n >= 3) RemoveView(&t.t, 1);  // empty slots and a broken list on the way
            const Bytes first = Write(t.t);
            ASSERT_FALSE(first.empty());
            EXPECT_LE(first.size(), static_cast<size_t>(CompositeTemplateMaxSize(&t.t)));
            Owned read;
            ASSERT_EQ(ReadExact(first, first.size(), &read.t), 0);
            EXPECT_EQ(GraphFaults(read.t), "");
            EXPECT_EQ(UsedNodeCount(&read.t), UsedNodeCount(&t.t));
            for (int16_t v = 0; v < n; ++v) {
                if (t.t.views.slots[v] == nullptr) continue;
                // The view blobs come back whole (map-only views with 12 zero bytes more).
                const CompositeNode& a = *t.t.views.slots[v];
                const CompositeNode& b = *read.t.views.slots[v];
                EXPECT_EQ(Bytes(a.blob, a.blob + a.blobLength), Bytes(b.blob, b.blob + a.blobLength));
                EXPECT_EQ(b.blobLength, a.blobLength + (mode == 0 ? 12 : 0));
                EXPECT_STREQ(a.transactionId, b.transactionId);
            }
            EXPECT_EQ(Write(read.t), first);
        }
    }
}

TEST(CompositeBlobSize, BoundCountsTheThirtyByteHeader) {
    const struct {
        int16_t n;
        int32_t mode;
        int32_t bound;
    } cases[] = {{5, 1, 7220}, {6, 1, 8727}, {1, 1, 1422}, {1, 0, 1082}};
    for (const auto& c : cases) {
        Owned t;
        ASSERT_EQ(CreateCompositeTemplate(c.n, c.mode, &t.t), 0);
        EXPECT_EQ(CompositeTemplateMaxSize(&t.t), c.bound) << c.n << " views, mode " << c.mode;
    }
    // One view of random map bytes is stored raw: the blob then needs all
    // but one byte of the bound.
    Owned raw;
    ASSERT_EQ(CreateCompositeTemplate(1, 1, &raw.t), 0);
    Bytes blob(1366, 0);
    std::mt19937 rng(3);
    blob[0] = blob[1] = 32;
    for (int i = 2; i < 1026; ++i) blob[static_cast<size_t>(i)] = static_cast<uint8_t>(rng());
    LandmarkBlock block;
    ClearLandmarkBlock(&block);
    block.count = 5;
    block.usedSize = 340;
    WriteLandmarkBlock(&block, blob.data() + 1026);
    ASSERT_EQ(AddViewBlob(&raw.t, "r", blob.data(), 1366), 0);
    Bytes out(static_cast<size_t>(CompositeTemplateMaxSize(&raw.t)));
    ASSERT_EQ(WriteCompositeTemplate(&raw.t, out.data(), out.size()), 0);
    EXPECT_EQ(CompositeTemplateSize(out.data(), out.size()), out.size() - 1);
}

TEST(CompositeBlobWriter, FailuresLeaveALengthOfZero) {
    Owned t;
    Build(&t.t, 3, 1, 2, {{0, 1}});
    Bytes out(kCompositeContainerSize, 0xEE);
    EXPECT_EQ(WriteCompositeTemplate(nullptr, out.data(), out.size()), -1);
    EXPECT_EQ(WriteCompositeTemplate(&t.t, nullptr, out.size()), -1);
    EXPECT_EQ(WriteCompositeTemplate(&t.t, out.data(), static_cast<size_t>(CompositeTemplateMaxSize(&t.t)) - 1), -1);
    EXPECT_EQ(CompositeTemplateSize(out.data(), out.size()), 0u);

    // A landmark count beyond five would copy past the view blob.
    uint8_t* count = t.t.views.slots[1]->blob + 1026 + 6;
    const uint8_t saved = count[0];
    count[0] = 6;
    std::memset(out.data(), 0xEE, out.size());
    EXPECT_EQ(WriteCompositeTemplate(&t.t, out.data(), out.size()), -1);
    EXPECT_EQ(CompositeTemplateSize(out.data(), out.size()), 0u);
    count[0] = saved;

    // A present view without its blob.
    uint8_t* blob = t.t.views.slots[0]->blob;
    t.t.views.slots[0]->blob = nullptr;
    EXPECT_EQ(WriteCompositeTemplate(&t.t, out.data(), out.size()), -1);
    t.t.views.slots[0]->blob = blob;

    // A tolerance that no nibble holds.
    t.t.pairs.slots[0]->alignment.xTolerance = 15;
    EXPECT_EQ(WriteCompositeTemplate(&t.t, out.data(), out.size()), -1);
    t.t.pairs.slots[0]->alignment.xTolerance = 14;
    EXPECT_EQ(WriteCompositeTemplate(&t.t, out.data(), out.size()), 0);
}

}  // namespace
