#pragma once
// Read access to a core angle field that answers "background" outside it.
#include <cstdint>

#include "vask/corepoint.h"

class VaskCoreField {
public:
    VaskCoreField(int16_t** rows, int32_t columns, int32_t rowCount)
        : rows_(rows), columns_(columns), rowCount_(rowCount) {}

    int16_t at(int32_t row, int32_t column) const {
        if (rows_ == nullptr || row < 0 || row >= rowCount_ || column < 0 || column >= columns_)
            return kCoreFieldBackground;
        return rows_[row][column];
    }
    bool background(int32_t row, int32_t column) const { return at(row, column) == kCoreFieldBackground; }
    int32_t columns() const { return columns_; }
    int32_t rows() const { return rowCount_; }

private:
    int16_t** rows_;
    int32_t columns_;
    int32_t rowCount_;
};

// The regularity test of one candidate; stores its figures and sets the
// rejected flag. Returns true when the candidate passes.
bool vask_test_candidate_regularity(const VaskCoreField& field, CoreCandidates& table, int32_t candidate);
