#include <climits>

#include "ofmatch/allocate.h"
#include "ofmatch/containers.h"
#include "ofmatch/status.h"

namespace {

template <typename Map, typename Cell>
int32_t AllocMap(Map* m, uint16_t rows, uint16_t columns) {
    const size_t cells = static_cast<size_t>(rows) * columns;
    m->cells = static_cast<Cell*>(ofm::Allocate(sizeof(Cell) * (cells > 0 ? cells : 1)));
    if (m->cells == nullptr) {
        m->rows = 0;
        m->columns = 0;
        return kOfmOutOfMemory;
    }
    m->rows = rows;
    m->columns = columns;
    return kOfmOk;
}

template <typename Map>
void FreeMap(Map* m) {
    ofm::Release(m->cells);
    m->cells = nullptr;
    m->rows = 0;
    m->columns = 0;
}

template <typename Map, typename Cell>
void FillMap(Map* m, Cell value) {
    const size_t cells = static_cast<size_t>(m->rows) * m->columns;
    for (size_t i = 0; i < cells; ++i) m->cells[i] = value;
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

int32_t ByteMapAlloc(ByteMap* m, uint16_t rows, uint16_t columns) { return AllocMap<ByteMap, uint8_t>(m, rows, columns); }
void ByteMapFree(ByteMap* m) { FreeMap(m); }
void ByteMapFill(ByteMap* m, uint8_t value) { FillMap(m, value); }
int32_t ShortMapAlloc(ShortMap* m, uint16_t rows, uint16_t columns) { return AllocMap<ShortMap, int16_t>(m, rows, columns); }
void ShortMapFree(ShortMap* m) { FreeMap(m); }
void ShortMapFill(ShortMap* m, int16_t value) { FillMap(m, value); }
int32_t IntMapAlloc(IntMap* m, uint16_t rows, uint16_t columns) { return AllocMap<IntMap, int32_t>(m, rows, columns); }
void IntMapFree(IntMap* m) { FreeMap(m); }
void IntMapFill(IntMap* m, int32_t value) { FillMap(m, value); }

void ShortMapFillRect(ShortMap* m, const BlockRect* rect, int16_t value) {
    const int32_t left = rect->left < 0 ? 0 : rect->left;
    const int32_t top = rect->top < 0 ? 0 : rect->top;
    const int32_t right = rect->right < m->columns ? rect->right : m->columns - 1;
    const int32_t bottom = rect->bottom < m->rows ? rect->bottom : m->rows - 1;
    for (int32_t r = top; r <= bottom; ++r)
        for (int32_t c = left; c <= right; ++c) m->cells[r * m->columns + c] = value;
}

void ShortMapFillDisc(ShortMap* m, int16_t row, int16_t column, int16_t radius, int16_t margin, int16_t value) {
    if (m->rows == 0 || m->columns == 0 || radius < 0) return;
    const int32_t reach = (radius + margin) * (radius + margin);
    const int32_t top = Clamp(row - radius, 0, m->rows - 1);
    const int32_t bottom = Clamp(row + radius, -1, m->rows - 1);
    const int32_t left = Clamp(column - radius, 0, m->columns - 1);
    const int32_t right = Clamp(column + radius, -1, m->columns - 1);
    for (int32_t r = top; r <= bottom; ++r)
        for (int32_t c = left; c <= right; ++c) {
            const int32_t dr = r - row;
            const int32_t dc = c - column;
            if (dr * dr + dc * dc <= reach) m->cells[r * m->columns + c] = value;
        }
}

int32_t ShortMapBoxSum(const ShortMap* source, ShortMap* destination, int16_t radius) {
    if (source->rows != destination->rows || source->columns != destination->columns || radius < 0 ||
        source->cells == destination->cells)
        return kOfmBadGeometry;
    const int32_t rows = source->rows;
    const int32_t columns = source->columns;
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c) {
            int32_t sum = 0;
            if (r >= radius && r < rows - radius && c >= radius && c < columns - radius)
                for (int32_t i = r - radius; i <= r + radius; ++i)
                    for (int32_t j = c - radius; j <= c + radius; ++j) sum += source->cells[i * columns + j];
            destination->cells[r * columns + c] = static_cast<int16_t>(sum);
        }
    return kOfmOk;
}

int16_t ShortMapArgMaxInRect(const ShortMap* m, const BlockRect* rect, int16_t* row, int16_t* column) {
    const int32_t left = rect->left < 0 ? 0 : rect->left;
    const int32_t top = rect->top < 0 ? 0 : rect->top;
    const int32_t right = rect->right < m->columns ? rect->right : m->columns - 1;
    const int32_t bottom = rect->bottom < m->rows ? rect->bottom : m->rows - 1;
    int32_t best = INT16_MIN;
    *row = -1;
    *column = -1;
    for (int32_t r = top; r <= bottom; ++r)
        for (int32_t c = left; c <= right; ++c) {
            const int32_t v = m->cells[r * m->columns + c];
            if (v >= best) {
                best = v;
                *row = static_cast<int16_t>(r);
                *column = static_cast<int16_t>(c);
            }
        }
    return static_cast<int16_t>(best);
}

int32_t IntMapArgMax(const IntMap* m, int16_t* row, int16_t* column) {
    *row = -1;
    *column = -1;
    int32_t best = INT32_MIN;
    for (int32_t r = 0; r < m->rows; ++r)
        for (int32_t c = 0; c < m->columns; ++c) {
            const int32_t v = m->cells[r * m->columns + c];
            if (*row < 0 || v > best) {
                best = v;
                *row = static_cast<int16_t>(r);
                *column = static_cast<int16_t>(c);
            }
        }
    return best;
}
