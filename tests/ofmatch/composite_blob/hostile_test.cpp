#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "compositetest/testkit.h"
#include "golden.h"
#include "ofmatch/composite_blob.h"

namespace {

using namespace compositetest;
using Bytes = std::vector<uint8_t>;

// Reads a heap copy of exactly the given bytes. A blob that reads must
// leave a template that keeps the graph invariants and writes again;
// a refused one must leave nothing behind.
int32_t ReadAndCheck(const Bytes& blob, size_t length) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[length > 0 ? length : 1]);
    std::memcpy(copy.get(), blob.data(), length);
    CompositeTemplate t;
    std::memset(&t, 0xA5, sizeof(t));
    const int32_t status = ReadCompositeTemplate(copy.get(), length, &t);
    if (status == 0) {
        EXPECT_EQ(GraphFaults(t), "");
        Bytes out(kCompositeContainerSize);
        EXPECT_EQ(WriteCompositeTemplate(&t, out.data(), out.size()), 0);
        FreeCompositeTemplate(&t);
    } else {
        EXPECT_EQ(t.vertices.slots, nullptr);
        EXPECT_EQ(t.views.slots, nullptr);
        EXPECT_EQ(t.pairs.slots, nullptr);
    }
    return status;
}

void Put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}

Bytes ThreeViewBlob() {
    CompositeTemplate t;
    Build(&t, 4, 1, 3, {{0, 1}, {2, 1}, {0, 2}});
    Bytes out(kCompositeContainerSize);
    EXPECT_EQ(WriteCompositeTemplate(&t, out.data(), out.size()), 0);
    out.resize(CompositeTemplateSize(out.data(), out.size()));
    FreeCompositeTemplate(&t);
    return out;
}

TEST(CompositeBlobHostile, EveryTruncationIsRefused) {
    for (const Bytes& blob : {golden::Build().bytes, ThreeViewBlob()}) {
        ASSERT_EQ(ReadAndCheck(blob, blob.size()), 0);
        for (size_t length = 0; length < blob.size(); ++length) {
            ASSERT_EQ(ReadAndCheck(blob, length), -1) << "length " << length;
            // The same with a length field that claims only what is there.
            Bytes cut(blob.begin(), blob.begin() + static_cast<std::ptrdiff_t>(length));
            if (length >= 4) {
                for (int i = 0; i < 4; ++i) cut[static_cast<size_t>(i)] = static_cast<uint8_t>(length >> (24 - 8 * i));
                ASSERT_EQ(ReadAndCheck(cut, length), -1) << "claimed length " << length;
            }
        }
    }
}

TEST(CompositeBlobHostile, FlippedBytesNeverBreakTheReader) {
    std::mt19937 rng(99);
    int read = 0;
    for (const Bytes& blob : {golden::Build().bytes, ThreeViewBlob()}) {
        // Flips in the structural part (header, vertices, edges, view
        // headers) are the interesting ones: aim half of them there.
        for (int trial = 0; trial < 1500; ++trial) {
            Bytes b = blob;
            const int flips = 1 + static_cast<int>(rng() % 4);
            for (int f = 0; f < flips; ++f) {
                const size_t at = trial % 2 == 0 ? rng() % 80 : rng() % b.size();
                b[at] = static_cast<uint8_t>(b[at] ^ (1u << (rng() % 8)));
            }
            read += ReadAndCheck(b, b.size()) == 0;
        }
    }
    // Flips inside packed maps or patch bytes may still read; most must not.
    EXPECT_LT(read, 3000);
}

struct Damage {
    const char* name;
    std::function<void(Bytes&, const golden::Blob&)> apply;
};

class CompositeBlobDamage : public testing::TestWithParam<Damage> {};

TEST_P(CompositeBlobDamage, IsRefused) {
    const golden::Blob g = golden::Build();
    Bytes b = g.bytes;
    GetParam().apply(b, g);
    EXPECT_EQ(ReadAndCheck(b, b.size()), -1);
}

const size_t kView1Lengths = 19;  // flag, 0 and the id come first

INSTANTIATE_TEST_SUITE_P(
    Cases, CompositeBlobDamage,
    testing::Values(
        Damage{"Version2", [](Bytes& b, const golden::Blob&) { b[7] = 2; }},
        Damage{"Length28", [](Bytes& b, const golden::Blob&) { b[0] = b[1] = b[2] = 0, b[3] = 28; }},
        Damage{"LengthBeyondBlob", [](Bytes& b, const golden::Blob&) { b[2] = static_cast<uint8_t>(b[2] + 1); }},
        Damage{"TrailingByte", [](Bytes& b, const golden::Blob&) {
                   b.push_back(0);
                   b[3] = static_cast<uint8_t>(b[3] + 1);
                   if (b[3] == 0) b[2] = static_cast<uint8_t>(b[2] + 1);
               }},
        Damage{"TableMode2", [](Bytes& b, const golden::Blob&) { Put16(b, 8, 2); }},
        Damage{"ViewBlobSize", [](Bytes& b, const golden::Blob&) { Put16(b, 10, 1367); }},
        Damage{"NoViewSlots", [](Bytes& b, const golden::Blob&) { Put16(b, 12, 0); }},
        Damage{"SevenViewSlots", [](Bytes& b, const golden::Blob&) { Put16(b, 12, 7); }},
        Damage{"ManyViewSlots", [](Bytes& b, const golden::Blob&) { Put16(b, 12, 65535); }},
        Damage{"MoreVertexSlotsThanViews", [](Bytes& b, const golden::Blob&) { Put16(b, 14, 3); }},
        Damage{"MoreEdgeSlotsThanPairs", [](Bytes& b, const golden::Blob&) { Put16(b, 18, 2); }},
        Damage{"PairCapacity", [](Bytes& b, const golden::Blob&) { Put16(b, 28, 2); }},
        Damage{"FewerPairSlotsThanEdges", [](Bytes& b, const golden::Blob&) { Put16(b, 26, 0); }},
        Damage{"PresenceFlag2", [](Bytes& b, const golden::Blob& g) { b[g.vertex0] = 2; }},
        Damage{"VertexWithoutView", [](Bytes& b, const golden::Blob& g) { b[g.view0] = 0; }},
        Damage{"FirstEdgeBeyondSlots", [](Bytes& b, const golden::Blob& g) { b[g.vertex0 + 1] = 0x10; }},
        Damage{"LastEdgeWrong", [](Bytes& b, const golden::Blob& g) { b[g.vertex0 + 1] = 0x0F; }},
        Damage{"EdgeToAbsentView", [](Bytes& b, const golden::Blob& g) { b[g.edge0 + 1] = 0x02; }},
        Damage{"EdgeToNone", [](Bytes& b, const golden::Blob& g) { b[g.edge0 + 1] = 0x0F; }},
        Damage{"EdgeLoop", [](Bytes& b, const golden::Blob& g) { b[g.edge0 + 1] = 0x11; }},
        Damage{"NextEdgeCycle", [](Bytes& b, const golden::Blob& g) { b[g.edge0 + 2] = 0x0F; }},
        Damage{"NextEdgeBeyondSlots", [](Bytes& b, const golden::Blob& g) { b[g.edge0 + 2] = 0xEF; }},
        Damage{"ViewMarkerNotZero", [](Bytes& b, const golden::Blob& g) { b[g.view0 + 1] = 1; }},
        Damage{"ColumnsNot32", [](Bytes& b, const golden::Blob& g) { b[g.view1 + kView1Lengths + 4] = 31; }},
        Damage{"RowsZero", [](Bytes& b, const golden::Blob& g) { b[g.view1 + kView1Lengths + 5] = 0; }},
        Damage{"MapLengthZero", [](Bytes& b, const golden::Blob& g) { Put16(b, g.view0 + kView1Lengths, 0); }},
        Damage{"MapLongerThanMap", [](Bytes& b, const golden::Blob& g) { Put16(b, g.view1 + kView1Lengths, 1025); }},
        Damage{"MapBeyondBlob", [](Bytes& b, const golden::Blob& g) { Put16(b, g.view1 + kView1Lengths, 60000); }},
        Damage{"PackedMapTooShort", [](Bytes& b, const golden::Blob& g) { Put16(b, g.view0 + kView1Lengths, 511); }},
        Damage{"LandmarksOver340", [](Bytes& b, const golden::Blob& g) { Put16(b, g.view1 + kView1Lengths + 2, 406); }},
        Damage{"LandmarksNotARecordMultiple",
               [](Bytes& b, const golden::Blob& g) { Put16(b, g.view1 + kView1Lengths + 2, 77); }},
        Damage{"LandmarksUnderHeader", [](Bytes& b, const golden::Blob& g) { Put16(b, g.view0 + kView1Lengths + 2, 0); }},
        Damage{"LandmarkCount6", [](Bytes& b, const golden::Blob& g) { b[g.view1 + 25 + 1024 + 6] = 6; }},
        Damage{"LandmarkCountDisagrees", [](Bytes& b, const golden::Blob& g) { b[g.view1 + 25 + 1024 + 6] = 2; }},
        Damage{"PatchDigitOutOfRange", [](Bytes& b, const golden::Blob& g) { b[g.view1 + 25 + 1024 + 14] = 250; }},
        Damage{"PairViewBeyondSlots", [](Bytes& b, const golden::Blob& g) { b[g.pair0 + 17] = 0x21; }},
        Damage{"PairViewBNone", [](Bytes& b, const golden::Blob& g) { b[g.pair0 + 17] = 0x0F; }},
        Damage{"PairOtherViewsThanEdge", [](Bytes& b, const golden::Blob& g) { b[g.pair0 + 17] = 0x10; }}),
    [](const testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

TEST(CompositeBlobHostile, SizeNeedsVersionThree) {
    Bytes b = golden::Build().bytes;
    EXPECT_EQ(CompositeTemplateSize(b.data(), b.size()), b.size());
    EXPECT_EQ(CompositeTemplateSize(b.data(), 7), 0u);
    b[7] = 2;
    EXPECT_EQ(CompositeTemplateSize(b.data(), b.size()), 0u);
    CompositeTemplate t;
    EXPECT_EQ(ReadCompositeTemplate(nullptr, 100, &t), -1);
    EXPECT_EQ(ReadCompositeTemplate(b.data(), b.size(), nullptr), -1);
}

}  // namespace
