#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "core/template/template_blob.h"
#include "core/template/template_data.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void Set32(Bytes& b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

struct Item {
    uint16_t type;
    Bytes data;
};

// A container record written straight from the byte layout, so that the
// class is checked against the format rather than against itself. `filler`
// goes into the bytes the layout leaves unset.
Bytes Container(const std::vector<Item>& items, uint8_t filler = 0) {
    Bytes b;
    Put16(b, 200);
    b.push_back(filler);
    b.push_back(filler);
    Put32(b, 0);
    Put16(b, uint16_t(items.size()));
    b.push_back(filler);
    b.push_back(filler);
    for (const Item& item : items) {
        Put16(b, item.type);
        b.push_back(filler);
        b.push_back(filler);
        Put32(b, uint32_t(item.data.size()));
        b.insert(b.end(), item.data.begin(), item.data.end());
    }
    Set32(b, 4, uint32_t(b.size()));
    return b;
}

Bytes Pattern(std::size_t n, uint8_t start) {
    Bytes v(n);
    std::iota(v.begin(), v.end(), start);
    return v;
}

Bytes Contents(const CQVTemplateBlob& blob) {
    const uint8_t* p = blob.QVGetBuffer();
    return p ? Bytes(p, p + blob.QVGetUsedLength()) : Bytes{};
}

std::vector<Item> Walk(const CQVTemplateBlob& blob) {
    std::vector<Item> items;
    uint16_t type = 0xFFFF;
    uint32_t length = 0xFFFFFFFF;
    for (const uint8_t* data = blob.QVNextItem(nullptr, &type, &length); data != nullptr;
         data = blob.QVNextItem(data, &type, &length))
        items.push_back({type, Bytes(data, data + length)});
    EXPECT_EQ(type, 0);
    EXPECT_EQ(length, 0u);
    return items;
}

TEST(TemplateBlob, AllocationLimitIsAContainerOfTheLargestTemplate) {
    struct Case {
        uint32_t dataSize, itemCount;
        uint32_t capacity;  // 0: refused
    } cases[] = {
        {0, 0, 12},
        {348, 1, 368},
        {kQVM2MaxTemplateBytes, 1, 11020},      // an M2 composite template of the largest size
        {kQVM2MaxTemplateBytes + 1, 1, 0},
        {kQVM2MaxTemplateBytes - 8, 2, 11020},  // the same bytes split over two items
        {9980, 1, 10000},
        {0, 0x20000000, 0},  // a count whose item headers would wrap 32 bits
        {0xFFFFFFFF, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dataSize << " bytes in " << c.itemCount << " items");
        CQVTemplateBlob blob;
        blob.QVAllocate(c.dataSize, c.itemCount);
        EXPECT_EQ(blob.QVGetCapacity(), c.capacity);
        if (c.capacity == 0) {
            EXPECT_EQ(blob.QVGetBuffer(), nullptr);
            EXPECT_EQ(blob.QVGetUsedLength(), 0u);
            EXPECT_EQ(blob.QVAppendItem(0, QV_TEMPLATE_M2_REFERENCE, nullptr), QV_FUNCTION_FAILED);
        } else {
            EXPECT_EQ(Contents(blob), Container({}));
        }
    }
    EXPECT_EQ(CQVTemplateBlob::QVGetMaxSize(), 11020u);
    EXPECT_EQ(CQVTemplateBlob::QVComputeSize(kQVM2MaxTemplateBytes, 1), 11020u);
}

TEST(TemplateBlob, ItemsFollowEachOtherUnalignedAndWalkInOrder) {
    const std::vector<Item> items = {
        {QV_TEMPLATE_VASK_SMALL_REFERENCE, Pattern(3, 1)},
        {QV_TEMPLATE_VASK_MATCH, {}},
        {QV_TEMPLATE_M2_REFERENCE, Pattern(5, 50)},
    };
    CQVTemplateBlob blob;
    blob.QVAllocate(8, 3);
    for (const Item& item : items)
        ASSERT_EQ(blob.QVAppendItem(uint32_t(item.data.size()), item.type, item.data.data()), QV_OK);
    EXPECT_EQ(Contents(blob), Container(items));
    EXPECT_EQ(blob.QVGetUsedLength(), blob.QVGetCapacity());
    EXPECT_EQ(blob.QVGetItemCount(), 3);

    const std::vector<Item> walked = Walk(blob);
    ASSERT_EQ(walked.size(), items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(walked[i].type, items[i].type);
        EXPECT_EQ(walked[i].data, items[i].data);
    }
}

TEST(TemplateBlob, AppendPastTheCapacityIsRefusedAndChangesNothing) {
    CQVTemplateBlob blob;
    blob.QVAllocate(10, 1);
    const Bytes data = Pattern(11, 0);
    EXPECT_EQ(blob.QVAppendItem(11, QV_TEMPLATE_VASK_FULL_REFERENCE, data.data()), QV_FUNCTION_FAILED);
    EXPECT_EQ(blob.QVAppendItem(0xFFFFFFF8, QV_TEMPLATE_VASK_FULL_REFERENCE, data.data()), QV_FUNCTION_FAILED);
    EXPECT_EQ(Contents(blob), Container({}));
    ASSERT_EQ(blob.QVAppendItem(10, QV_TEMPLATE_VASK_FULL_REFERENCE, data.data()), QV_OK);
    EXPECT_EQ(blob.QVAppendItem(0, QV_TEMPLATE_VASK_FULL_REFERENCE, nullptr), QV_FUNCTION_FAILED);
    EXPECT_EQ(blob.QVGetItemCount(), 1);
}

TEST(TemplateBlob, NextItemGivesNothingForAnEmptyContainerOrAForeignPointer) {
    CQVTemplateBlob none;
    uint16_t type = 7;
    uint32_t length = 7;
    EXPECT_EQ(none.QVNextItem(nullptr, &type, &length), nullptr);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(length, 0u);

    CQVTemplateBlob blob;
    blob.QVAllocate(4, 1);
    EXPECT_EQ(blob.QVNextItem(nullptr, &type, &length), nullptr);
    const Bytes data = Pattern(4, 9);
    ASSERT_EQ(blob.QVAppendItem(4, QV_TEMPLATE_COMBO_MATCH, data.data()), QV_OK);
    const uint8_t* first = blob.QVNextItem(nullptr, &type, &length);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(blob.QVNextItem(first + 1, &type, &length), nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(blob.QVNextItem(data.data(), &type, &length), nullptr);
}

TEST(TemplateBlob, LoadTakesSoundRecordsAndReadsOnlyTheFieldsTheFormatSets) {
    const std::vector<Item> items = {{QV_TEMPLATE_VASK_FULL_REFERENCE, Pattern(7, 3)}, {QV_TEMPLATE_M2_MATCH, Pattern(1, 0)}};
    // Unset bytes hold anything; a trailing byte beyond the used length is
    // not part of the record.
    Bytes record = Container(items, 0xA5);
    record.push_back(0x77);

    CQVTemplateBlob blob;
    ASSERT_EQ(blob.QVLoad(record.data(), uint32_t(record.size())), QV_OK);
    EXPECT_EQ(blob.QVGetUsedLength(), record.size() - 1);
    EXPECT_EQ(blob.QVGetCapacity(), record.size() - 1);
    EXPECT_EQ(Walk(blob).size(), 2u);

    // A smaller record reuses the buffer; a larger one replaces it.
    const Bytes small = Container({});
    ASSERT_EQ(blob.QVLoad(small.data(), uint32_t(small.size())), QV_OK);
    EXPECT_EQ(blob.QVGetUsedLength(), 12u);
    EXPECT_EQ(blob.QVGetCapacity(), record.size() - 1);
    EXPECT_TRUE(Walk(blob).empty());
    const Bytes large = Container({{1, Pattern(300, 0)}});
    ASSERT_EQ(blob.QVLoad(large.data(), uint32_t(large.size())), QV_OK);
    EXPECT_EQ(blob.QVGetCapacity(), large.size());
    EXPECT_EQ(Contents(blob), large);

    const CQVTemplateBlob copy(record.data(), uint32_t(record.size()));
    EXPECT_EQ(Contents(copy), Bytes(record.begin(), record.end() - 1));
    EXPECT_EQ(copy.QVGetCapacity(), record.size() - 1);
}

TEST(TemplateBlob, UnsoundRecordsAreRefusedAndLeaveTheContainerAsItWas) {
    const Bytes good = Container({{QV_TEMPLATE_VASK_SMALL_REFERENCE, Pattern(6, 1)}, {QV_TEMPLATE_M2_MATCH, Pattern(4, 8)}});
    struct Case {
        const char* what;
        Bytes record;
        uint32_t length;  // bytes received; 0: the record's size
    };
    auto with = [&](auto change) {
        Bytes b = good;
        change(b);
        return b;
    };
    Bytes oversized = Container({{QV_TEMPLATE_M2_REFERENCE, Bytes(kQVM2MaxTemplateBytes + 1, 1)}});
    const Case cases[] = {
        {"wrong id", with([](Bytes& b) { b[0] = 201; }), 0},
        {"id in the high byte", with([](Bytes& b) { b[1] = 1; }), 0},
        {"shorter than a header", Bytes(good.begin(), good.begin() + 11), 0},
        {"used length below the header", with([](Bytes& b) { Set32(b, 4, 11); }), 0},
        {"used length beyond the bytes received", good, uint32_t(good.size() - 1)},
        {"used length beyond the limit", oversized, 0},
        {"used length far out", with([](Bytes& b) { Set32(b, 4, 0xFFFFFFF0); }), 0},
        {"more items than the record holds", with([](Bytes& b) { b[8] = 3; }), 0},
        {"fewer items than the record holds", with([](Bytes& b) { b[8] = 1; }), 0},
        {"item length beyond the used length", with([](Bytes& b) { Set32(b, 12 + 4, 7); }), 0},
        {"item length that wraps", with([](Bytes& b) { Set32(b, 12 + 4, 0xFFFFFFFC); }), 0},
        {"item header cut by the used length", with([](Bytes& b) { Set32(b, 4, 12 + 8 + 6 + 4); }), 0},
    };
    const Bytes before = Container({{QV_TEMPLATE_COMBO_REFERENCE, Pattern(2, 40)}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CQVTemplateBlob blob(before.data(), uint32_t(before.size()));
        // Exactly the bytes received, so that a read beyond them is an ASan finding.
        const uint32_t length = c.length ? c.length : uint32_t(c.record.size());
        const Bytes received(c.record.begin(), c.record.begin() + length);
        EXPECT_FALSE(QVIsSoundTemplateBlob(received.data(), length));
        EXPECT_EQ(blob.QVLoad(received.data(), length), QV_FUNCTION_FAILED);
        EXPECT_EQ(Contents(blob), before);
        EXPECT_EQ(CQVTemplateBlob(received.data(), length).QVGetBuffer(), nullptr);
    }
    EXPECT_EQ(CQVTemplateBlob().QVLoad(nullptr, 100), QV_FUNCTION_FAILED);
}

}  // namespace
