#pragma once
// Read access to a core angle field that answers "background" outside it.
#include <cstdint>
#include <cstdlib>

#include "vask/corepoint.h"

namespace vask {

class CoreField {
public:
    CoreField(int16_t** rows, int32_t columns, int32_t rowCount) : rows_(rows), columns_(columns), rowCount_(rowCount) {}

    int16_t At(int32_t row, int32_t column) const {
        if (rows_ == nullptr || row < 0 || row >= rowCount_ || column < 0 || column >= columns_)
            return kCoreFieldBackground;
        return rows_[row][column];
    }
    bool Background(int32_t row, int32_t column) const { return At(row, column) == kCoreFieldBackground; }
    int32_t Columns() const { return columns_; }
    int32_t Rows() const { return rowCount_; }

private:
    int16_t** rows_;
    int32_t columns_;
    int32_t rowCount_;
};

inline int32_t Abs(int32_t v) { return v < 0 ? -v : v; }

// The regularity test of one candidate; stores its figures and sets the
// rejected flag. Returns true when the candidate passes.
bool TestCandidateRegularity(const CoreField& field, CoreCandidates& table, int32_t candidate);

}  // namespace vask
