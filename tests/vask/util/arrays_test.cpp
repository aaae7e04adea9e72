#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "vask/arrays.h"

namespace {

TEST(AllocArray, TypesAndReplacement) {
    void* p = AllocArray(nullptr, 10, kArrayInt16);
    ASSERT_NE(p, nullptr);
    std::memset(p, 0x5A, 20);
    // An unknown type leaves the old array alone (ASan would report a
    // double free or a leak otherwise).
    EXPECT_EQ(AllocArray(p, 10, 4), nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(p)[19], 0x5A);
    EXPECT_EQ(AllocArray(p, -1, kArrayInt8), nullptr);
    // A known type frees the old array and returns room for ten 32-bit values.
    auto* q = static_cast<int32_t*>(AllocArray(p, 10, kArrayInt32));
    ASSERT_NE(q, nullptr);
    for (int i = 0; i < 10; ++i) q[i] = i;
    EXPECT_EQ(FreeArray(q), nullptr);
    EXPECT_EQ(FreeArray(nullptr), nullptr);
}

TEST(Alloc2DArray, RowTableIntoOneBlock) {
    struct Case {
        int32_t columns, rows, type;
        size_t elementSize;
    };
    const Case cases[] = {{24, 24, kArrayInt16, 2}, {7, 3, kArrayUInt8, 1}, {5, 5, kArrayInt8, 1}};
    for (const Case& c : cases) {
        void** table = Alloc2DArray(nullptr, c.columns, c.rows, c.type);
        ASSERT_NE(table, nullptr);
        auto* block = static_cast<uint8_t*>(table[0]);
        for (int32_t r = 0; r < c.rows; ++r) {
            ASSERT_EQ(static_cast<uint8_t*>(table[r]), block + r * c.columns * c.elementSize) << r;
            std::memset(table[r], r, c.columns * c.elementSize);  // every byte of the block is usable
        }
        EXPECT_EQ(Free2DArray(table), nullptr);
    }
}

TEST(Alloc2DArray, ReplacesOrRefuses) {
    void** old = Alloc2DArray(nullptr, 4, 4, kArrayInt16);
    ASSERT_NE(old, nullptr);
    static_cast<int16_t*>(old[3])[3] = 77;
    EXPECT_EQ(Alloc2DArray(old, 4, 4, kArrayInt32), nullptr);  // not a 2-D type: old kept
    EXPECT_EQ(Alloc2DArray(old, 70000, 4, kArrayInt16), nullptr);
    EXPECT_EQ(static_cast<int16_t*>(old[3])[3], 77);
    void** single = Alloc2DArray(old, 9, 1, kArrayInt16);  // frees old
    ASSERT_NE(single, nullptr);
    static_cast<int16_t*>(single[0])[8] = 1;
    EXPECT_EQ(Free2DArray(single), nullptr);
    EXPECT_EQ(Free2DArray(nullptr), nullptr);
}

}  // namespace
