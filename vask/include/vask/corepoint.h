#pragma once
// Core-point search: the core of a fingerprint (the top of its innermost
// ridge loop) on a block orientation field.
//
// The field: rows x columns 16-bit block angles in 1/16 degree (about -1440
// to 1440, folded into -90..+90 degrees), 1600 marking background, given as
// a table of row pointers (see Alloc2DArray). One block is 4 x 4 pixels.
// Every read outside the field answers "background", so no position the
// search looks at can fall outside the caller's arrays.
#include <cstdint>

constexpr int16_t kCoreFieldBackground = 1600;
constexpr int32_t kMaxCoreCandidates = 100;

// Candidates found, in order (row after row from the top), so a higher
// index lies lower in the field. Nineteen parallel arrays.
struct CoreCandidates {
    int16_t* strong;
    int16_t* row;
    int16_t* column;
    int32_t* centreSum;  // h: |a0| + |a1| of the two blocks at the jump
    int32_t* fourSum;    // u: h + the two outer neighbours
    int16_t* patternScore;
    int16_t* jumpRows;         // rows above and below with a jump (0..2)
    int16_t* jumpColumnBelow;  // 0 when the row below has no jump
    int32_t* horizontalSum;    // set during selection
    int16_t* rejected;
    int32_t* diffBelow;  // largest four-block sum of the row below minus u
    int32_t* maxBelow;   // Em
    int32_t* minBelow;   // D
    int16_t* j;          // regularity figures, set during selection
    int16_t* n;
    int16_t* k;
    int16_t* t;
    int16_t* e;
    int16_t* tPlusE;
};

// Returns a table of kMaxCoreCandidates entries, or null.
CoreCandidates* AllocCoreCandidates();
void FreeCoreCandidates(CoreCandidates* table);

// Returns 1 with the core in pixels, or 0. With no candidate at all the
// position is left untouched; in the fallback path it is -1, -1 when
// nothing qualifies. The two maxima are diagnostics (starting at 160 and 80).
int32_t FindCorePoint(int16_t** field, int32_t* maxSum, int32_t* maxContrast, int32_t columns, int32_t rows,
                      int32_t* coreX, int32_t* coreY);

// The stages of the search, for callers that look inside it.
// Scans rows firstRow..lastRow and columns firstColumn..lastColumn; writes
// the index of the last candidate (-1 for none); returns 1 when any was found.
int32_t FindCoreCandidates(int16_t** field, int32_t columns, int32_t rows, CoreCandidates* table, int32_t* last,
                           int32_t lastRow, int32_t lastColumn, int32_t firstRow, int32_t firstColumn, int32_t* maxSum,
                           int32_t* maxContrast);
// Returns 1 with the position, or 0.
int32_t SelectCoreCandidate(int16_t** field, int32_t columns, int32_t rows, CoreCandidates* table, int32_t last,
                            int32_t lastRow, int32_t firstColumn, int32_t* x, int32_t* y);
// Modes: 1 a lone strong candidate, 2 the best of a vertical run, 3 a fallback.
void RefineCorePosition(int16_t** field, int32_t columns, int32_t rows, const CoreCandidates* table, int32_t last,
                        int32_t candidate, int32_t mode, int32_t* x, int32_t* y);
