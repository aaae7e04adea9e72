#include "corepoint/field.h"
#include "corepoint/tuning.h"
#include "vask/corepoint.h"

int32_t FindCorePoint(int16_t** field, int32_t* maxSum, int32_t* maxContrast, int32_t columns, int32_t rows,
                      int32_t* coreX, int32_t* coreY) {
    *maxSum = vaskc::kInitialMaxSum;
    *maxContrast = vaskc::kInitialMaxContrast;
    if (field == nullptr || columns <= 0 || rows <= 0) return 0;
    CoreCandidates* table = AllocCoreCandidates();
    if (table == nullptr) return 0;

    const int32_t margin = vaskc::kFieldMargin;
    const int32_t lastRow = rows - 1 - margin;
    const int32_t lastColumn = columns - 1 - margin;
    int32_t last = -1;
    int32_t found = 0;
    if (FindCoreCandidates(field, columns, rows, table, &last, lastRow, lastColumn, margin, margin, maxSum,
                           maxContrast))
        found = SelectCoreCandidate(field, columns, rows, table, last, lastRow, margin, coreX, coreY);
    FreeCoreCandidates(table);
    return found;
}
