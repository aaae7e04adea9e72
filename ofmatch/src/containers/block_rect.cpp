#include "ofmatch/containers.h"
#include "ofmatch/fixedpoint.h"

void BlockRectSet(BlockRect* r, int16_t left, int16_t top, int16_t right, int16_t bottom) {
    *r = BlockRect{left, top, right, bottom};
}

int16_t BlockRectWidth(const BlockRect* r) {
    const int32_t w = r->right - r->left + 1;
    return static_cast<int16_t>(w > 0 ? w : 0);
}

int16_t BlockRectHeight(const BlockRect* r) {
    const int32_t h = r->bottom - r->top + 1;
    return static_cast<int16_t>(h > 0 ? h : 0);
}

int16_t BlockRectDiagonal(const BlockRect* r) {
    const int32_t w = BlockRectWidth(r);
    const int32_t h = BlockRectHeight(r);
    return IntSqrt(w * w + h * h);
}

int16_t BlockRectLargerSide(const BlockRect* r) {
    const int16_t w = BlockRectWidth(r);
    const int16_t h = BlockRectHeight(r);
    return w > h ? w : h;
}

void BlockRectEdgeDistances(const BlockRect* r, int16_t x, int16_t y, int16_t* dx, int16_t* dy) {
    if (x < r->left || x > r->right || y < r->top || y > r->bottom) {
        *dx = 0;
        *dy = 0;
        return;
    }
    const int32_t left = x - r->left;
    const int32_t right = r->right - x;
    const int32_t top = y - r->top;
    const int32_t bottom = r->bottom - y;
    *dx = static_cast<int16_t>(left < right ? left : right);
    *dy = static_cast<int16_t>(top < bottom ? top : bottom);
}

void BlockRectTranslate(BlockRect* r, int16_t dx, int16_t dy) {
    r->left = static_cast<int16_t>(r->left + dx);
    r->right = static_cast<int16_t>(r->right + dx);
    r->top = static_cast<int16_t>(r->top + dy);
    r->bottom = static_cast<int16_t>(r->bottom + dy);
}

void BlockRectGrow(BlockRect* r, int16_t n) {
    r->left = static_cast<int16_t>(r->left - n);
    r->top = static_cast<int16_t>(r->top - n);
    r->right = static_cast<int16_t>(r->right + n);
    r->bottom = static_cast<int16_t>(r->bottom + n);
}

void BlockRectIntersect(BlockRect* r, const BlockRect* other) {
    if (other->left > r->left) r->left = other->left;
    if (other->top > r->top) r->top = other->top;
    if (other->right < r->right) r->right = other->right;
    if (other->bottom < r->bottom) r->bottom = other->bottom;
}

void BlockRectCentre(const BlockRect* r, int16_t* x, int16_t* y) {
    *x = static_cast<int16_t>((r->left + r->right + 1) / 2);
    *y = static_cast<int16_t>((r->top + r->bottom + 1) / 2);
}

void BlockRectCentreOnOrigin(BlockRect* r) {
    int16_t x;
    int16_t y;
    BlockRectCentre(r, &x, &y);
    BlockRectTranslate(r, static_cast<int16_t>(-x), static_cast<int16_t>(-y));
}

int32_t BlockRectOfNonzero(const uint8_t* cells, int16_t columns, int16_t rows, BlockRect* r) {
    int16_t left = columns, top = rows, right = -1, bottom = -1;
    for (int16_t y = 0; y < rows; ++y)
        for (int16_t x = 0; x < columns; ++x) {
            if (cells[y * columns + x] == 0) continue;
            if (x < left) left = x;
            if (x > right) right = x;
            if (y < top) top = y;
            if (y > bottom) bottom = y;
        }
    if (right < 0) {
        BlockRectSet(r, 0, 0, -1, -1);
        return 0;
    }
    BlockRectSet(r, left, top, right, bottom);
    return 1;
}
