#include <gtest/gtest.h>

#include <vector>

#include "ofmatch/containers.h"
#include "ofmatch/status.h"

namespace {

std::vector<int16_t> Items(const ShortArray& a) { return std::vector<int16_t>(a.items, a.items + a.count); }

ShortArray Make(std::initializer_list<int16_t> values, int16_t capacity = -1) {
    ShortArray a;
    EXPECT_EQ(ShortArrayAlloc(&a, capacity < 0 ? static_cast<int16_t>(values.size()) : capacity), kOfmOk);
    for (int16_t v : values) a.items[a.count++] = v;
    return a;
}

TEST(ShortArray, Operations) {
    ShortArray empty = Make({});
    EXPECT_EQ(ShortArrayArgMax(&empty), -1);
    ShortArray a = Make({3, 7, 7});
    EXPECT_EQ(ShortArrayArgMax(&a), 1);
    EXPECT_EQ(ShortArraySum(&a), 17);

    ShortArray b = Make({1, 9, 4, 9, 0});
    ShortArraySortDescending(&b);
    EXPECT_EQ(Items(b), (std::vector<int16_t>{9, 9, 4, 1, 0}));

    ShortArray c = Make({5}, 3);
    ShortArrayAppend(&c, &a);  // stops at capacity
    EXPECT_EQ(Items(c), (std::vector<int16_t>{5, 3, 7}));
    ShortArrayAdd(&c, &a);
    EXPECT_EQ(Items(c), (std::vector<int16_t>{8, 10, 14}));

    ShortArray mask = Make({0, 2, 0});
    ShortArrayMark(&mask, &c, -1);
    EXPECT_EQ(Items(c), (std::vector<int16_t>{8, -1, 14}));

    ShortArrayFillAscending(&b, 10);
    EXPECT_EQ(Items(b), (std::vector<int16_t>{10, 11, 12, 13, 14}));
    ShortArrayFill(&b, 2);
    EXPECT_EQ(Items(b), (std::vector<int16_t>{2, 2, 2, 2, 2}));

    ShortArray* clone = ShortArrayClone(&c);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(Items(*clone), Items(c));
    EXPECT_EQ(clone->capacity, c.capacity);
    ShortArrayDestroy(clone);

    for (ShortArray* x : {&empty, &a, &b, &c, &mask}) {
        ShortArrayFree(x);
        EXPECT_EQ(x->items, nullptr);
        EXPECT_EQ(x->capacity, 0);
    }
}

TEST(CandidateList, SortKeepsTiesInOrder) {
    CandidateList list;
    ASSERT_EQ(CandidateListAlloc(&list, 5), kOfmOk);
    const CandidatePair in[] = {{0, 5}, {1, 9}, {2, 5}, {3, -1}, {4, 9}};
    for (const CandidatePair& p : in) list.items[list.count++] = p;
    CandidateListSortByScore(&list);
    const int16_t order[] = {1, 4, 0, 2, 3};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(list.items[i].index, order[i]) << i;
    CandidateListFree(&list);
}

TEST(BlockRect, Algebra) {
    BlockRect r;
    BlockRectSet(&r, 2, 3, 7, 5);
    EXPECT_EQ(BlockRectWidth(&r), 6);
    EXPECT_EQ(BlockRectHeight(&r), 3);
    EXPECT_EQ(BlockRectLargerSide(&r), 6);
    EXPECT_EQ(BlockRectDiagonal(&r), 6);  // floor(sqrt(45))
    int16_t dx, dy;
    BlockRectEdgeDistances(&r, 3, 5, &dx, &dy);
    EXPECT_EQ(dx, 1);
    EXPECT_EQ(dy, 0);
    BlockRectEdgeDistances(&r, 8, 4, &dx, &dy);
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, 0);
    int16_t x, y;
    BlockRectCentre(&r, &x, &y);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 4);
    BlockRect other{5, 0, 20, 4};
    BlockRectIntersect(&r, &other);
    EXPECT_EQ((std::vector<int16_t>{r.left, r.top, r.right, r.bottom}), (std::vector<int16_t>{5, 3, 7, 4}));
    BlockRectGrow(&r, 1);
    BlockRectCentreOnOrigin(&r);
    EXPECT_EQ((std::vector<int16_t>{r.left, r.top, r.right, r.bottom}), (std::vector<int16_t>{-2, -2, 2, 1}));
    BlockRect inverted{4, 4, 2, 2};
    EXPECT_EQ(BlockRectWidth(&inverted), 0);
}

TEST(ShortMap, FillsSumsAndMaxima) {
    ShortMap m, sums;
    ASSERT_EQ(ShortMapAlloc(&m, 5, 6), kOfmOk);
    ASSERT_EQ(ShortMapAlloc(&sums, 5, 6), kOfmOk);
    ShortMapFill(&m, 0);
    const BlockRect rect{-3, -1, 1, 0};
    ShortMapFillRect(&m, &rect, 1);
    ShortMapFillDisc(&m, 3, 4, 1, 0, 2);  // a plus sign: the corners lie outside radius 1
    const int16_t want[5][6] = {{1, 1, 0, 0, 0, 0},
                                {0, 0, 0, 0, 0, 0},
                                {0, 0, 0, 0, 2, 0},
                                {0, 0, 0, 2, 2, 2},
                                {0, 0, 0, 0, 2, 0}};
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 6; ++c) ASSERT_EQ(m.cells[r * 6 + c], want[r][c]) << r << "," << c;

    ASSERT_EQ(ShortMapBoxSum(&m, &sums, 1), kOfmOk);
    EXPECT_EQ(sums.cells[0 * 6 + 0], 0);   // edge cells are 0
    EXPECT_EQ(sums.cells[1 * 6 + 1], 2);
    EXPECT_EQ(sums.cells[3 * 6 + 4], 10);
    EXPECT_EQ(sums.cells[2 * 6 + 3], 6);

    int16_t row, column;
    const BlockRect all{0, 0, 5, 4};
    EXPECT_EQ(ShortMapArgMaxInRect(&sums, &all, &row, &column), 10);
    EXPECT_EQ(row, 3);
    EXPECT_EQ(column, 4);
    const BlockRect top{0, 0, 5, 1};
    EXPECT_EQ(ShortMapArgMaxInRect(&m, &top, &row, &column), 1);
    EXPECT_EQ(row, 0);  // the later of the two ties
    EXPECT_EQ(column, 1);
    ShortMapFree(&m);
    ShortMapFree(&sums);

    IntMap im;
    ASSERT_EQ(IntMapAlloc(&im, 2, 3), kOfmOk);
    IntMapFill(&im, 4);
    im.cells[4] = 9;
    im.cells[5] = 9;
    EXPECT_EQ(IntMapArgMax(&im, &row, &column), 9);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(column, 1);
    IntMapFree(&im);
    EXPECT_EQ(im.rows, 0);
}

TEST(PointList, InterleavedOrderAndGroupEnds) {
    ByteMap values;
    ShortMap labels;
    ASSERT_EQ(ByteMapAlloc(&values, 32, 32), kOfmOk);
    ASSERT_EQ(ShortMapAlloc(&labels, 32, 32), kOfmOk);
    ByteMapFill(&values, 5);
    for (int i = 0; i < 1024; ++i) labels.cells[i] = static_cast<int16_t>(i / 512);  // top half 0, bottom half 1

    PointList all;
    ASSERT_EQ(PointListAlloc(&all, 1024), kOfmOk);
    ASSERT_EQ(PointListCollectAll(&all, &values, 100), kOfmOk);
    ASSERT_EQ(all.count, 1024);
    // Cells 0, 80, 160, ...: cell 80 is row 2, column 16.
    EXPECT_EQ(all.points[0].offset, (0 - 16) * 100 + (0 - 16));
    EXPECT_EQ(all.points[1].offset, (2 - 16) * 100 + (16 - 16));
    EXPECT_EQ(all.points[12].offset, (30 - 16) * 100 + (0 - 16));  // cell 960, the last of the first pass
    EXPECT_EQ(all.points[13].offset, (0 - 16) * 100 + (1 - 16));  // then cell 1
    EXPECT_EQ(all.groupEnds.count, 1);
    EXPECT_EQ(all.groupEnds.items[0], 1023);
    PointListFree(&all);

    PointList grouped;
    ASSERT_EQ(PointListAlloc(&grouped, 600), kOfmOk);
    values.cells[3] = 0;  // a zero value is never collected
    ASSERT_EQ(PointListCollectGroups(&grouped, &labels, &values, 32, 2), kOfmOk);
    EXPECT_EQ(grouped.count, 600);  // capacity caps the second group
    EXPECT_EQ(grouped.groupEnds.count, 2);
    EXPECT_EQ(grouped.groupEnds.items[0], 510);
    EXPECT_EQ(grouped.groupEnds.items[1], 599);
    PointListFree(&grouped);
    ByteMapFree(&values);
    ShortMapFree(&labels);
}

}  // namespace
