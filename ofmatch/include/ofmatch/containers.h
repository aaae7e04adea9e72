#pragma once
// Small owning containers of the matcher. Each is a plain record; its free
// operation releases the storage and zeroes the record. Allocating
// operations return 0, or -127 and an empty record when out of memory.
#include <cstdint>

struct ShortArray {
    int16_t* items;
    int16_t count;
    int16_t capacity;
};

int32_t ShortArrayAlloc(ShortArray* a, int16_t capacity);
void ShortArrayFree(ShortArray* a);
void ShortArrayFill(ShortArray* a, int16_t value);           // count = capacity
void ShortArrayFillAscending(ShortArray* a, int16_t value);  // item i = value + i
void ShortArraySortDescending(ShortArray* a);
// A new record with the same items, count and capacity; null when out of
// memory. Free it with ShortArrayDestroy.
ShortArray* ShortArrayClone(const ShortArray* a);
void ShortArrayDestroy(ShortArray* a);
void ShortArrayAppend(ShortArray* a, const ShortArray* other);  // while count < capacity
int32_t ShortArraySum(const ShortArray* a);
void ShortArrayAdd(ShortArray* a, const ShortArray* other);     // item i += other i, i < count (and other's count)
void ShortArrayMark(const ShortArray* a, ShortArray* other, int16_t value);  // other i = value where a i != 0
int16_t ShortArrayArgMax(const ShortArray* a);                  // first largest; -1 when empty

struct CandidatePair {
    int16_t index;
    int16_t score;
};
static_assert(sizeof(CandidatePair) == 4);

struct CandidateList {
    CandidatePair* items;
    int16_t count;
    int16_t capacity;
};

int32_t CandidateListAlloc(CandidateList* list, int16_t capacity);
void CandidateListFree(CandidateList* list);
void CandidateListSortByScore(CandidateList* list);  // largest score first, stable

// Inclusive block rectangle.
struct BlockRect {
    int16_t left;
    int16_t top;
    int16_t right;
    int16_t bottom;
};

void BlockRectSet(BlockRect* r, int16_t left, int16_t top, int16_t right, int16_t bottom);
int16_t BlockRectWidth(const BlockRect* r);   // right - left + 1, 0 when negative
int16_t BlockRectHeight(const BlockRect* r);
int16_t BlockRectDiagonal(const BlockRect* r);    // floor of the diagonal's length
int16_t BlockRectLargerSide(const BlockRect* r);
// Distances from (x, y) to the nearest vertical and horizontal edges; (0, 0)
// for a point outside.
void BlockRectEdgeDistances(const BlockRect* r, int16_t x, int16_t y, int16_t* dx, int16_t* dy);
void BlockRectTranslate(BlockRect* r, int16_t dx, int16_t dy);
void BlockRectGrow(BlockRect* r, int16_t n);
void BlockRectIntersect(BlockRect* r, const BlockRect* other);
void BlockRectCentre(const BlockRect* r, int16_t* x, int16_t* y);  // ((l + r + 1)/2, (t + b + 1)/2)
void BlockRectCentreOnOrigin(BlockRect* r);
// The bounding box of the nonzero cells of a columns x rows byte grid; 0 and
// the empty box (0, 0, -1, -1) when every cell is zero, else 1.
int32_t BlockRectOfNonzero(const uint8_t* cells, int16_t columns, int16_t rows, BlockRect* r);

struct ByteMap {
    uint8_t* cells;
    uint16_t rows;
    uint16_t columns;
};
struct ShortMap {
    int16_t* cells;
    uint16_t rows;
    uint16_t columns;
};
struct IntMap {
    int32_t* cells;
    uint16_t rows;
    uint16_t columns;
};

// Cell (r, c) at r x columns + c. A failed allocation leaves rows and columns 0.
int32_t ByteMapAlloc(ByteMap* m, uint16_t rows, uint16_t columns);
void ByteMapFree(ByteMap* m);
void ByteMapFill(ByteMap* m, uint8_t value);
int32_t ShortMapAlloc(ShortMap* m, uint16_t rows, uint16_t columns);
void ShortMapFree(ShortMap* m);
void ShortMapFill(ShortMap* m, int16_t value);
int32_t IntMapAlloc(IntMap* m, uint16_t rows, uint16_t columns);
void IntMapFree(IntMap* m);
void IntMapFill(IntMap* m, int32_t value);

// Fills the rectangle clipped to the map (negative left or top read as 0).
void ShortMapFillRect(ShortMap* m, const BlockRect* rect, int16_t value);
// Fills the cells of the square of half-size radius around (row, column),
// clipped to the map, whose squared distance from the centre is at most
// (radius + margin) squared.
void ShortMapFillDisc(ShortMap* m, int16_t row, int16_t column, int16_t radius, int16_t margin, int16_t value);
// destination cell = sum of the (2r+1) x (2r+1) neighbourhood of the source
// for cells at least r from every edge, 0 elsewhere. Sizes must agree;
// returns 0 or -128.
int32_t ShortMapBoxSum(const ShortMap* source, ShortMap* destination, int16_t radius);
// Position of the last cell not below the best so far inside the rectangle
// (clipped to the map); returns the best value, or INT16_MIN and (-1, -1)
// for an empty rectangle.
int16_t ShortMapArgMaxInRect(const ShortMap* m, const BlockRect* rect, int16_t* row, int16_t* column);
// Position of the first largest cell; (-1, -1) for an empty map.
int32_t IntMapArgMax(const IntMap* m, int16_t* row, int16_t* column);

struct MapPoint {
    int16_t offset;  // (row - rows/2) x stride + (column - columns/2)
    uint8_t value;
};

constexpr int16_t kPointListGroupCapacity = 10;

struct PointList {
    MapPoint* points;
    int16_t count;
    int16_t capacity;
    ShortArray groupEnds;  // index of each group's last point
    int16_t stride;
};

int32_t PointListAlloc(PointList* list, int16_t capacity);
void PointListFree(PointList* list);
// Appends the cells whose label equals key and whose value is nonzero, in
// interleaved order (for i = 0..79 the cells i, i + 80, i + 160, ... of the
// row-major order), so that any prefix of a group is spread over the whole
// map; then appends the group's end. labels and values must have one size;
// returns 0 or -128.
int32_t PointListCollect(PointList* list, const ShortMap* labels, const ByteMap* values, int16_t stride, int16_t key);
// Runs the keys 0 .. keyCount - 1 in turn.
int32_t PointListCollectGroups(PointList* list, const ShortMap* labels, const ByteMap* values, int16_t stride, int16_t keyCount);
// One group covering every cell of the map.
int32_t PointListCollectAll(PointList* list, const ByteMap* values, int16_t stride);
