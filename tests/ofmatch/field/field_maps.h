#pragma once
// Small hand-made orientation fields for the field tests.
#include <cstdint>
#include <functional>
#include <vector>

#include "ofmatch/field.h"

namespace fieldtest {

// A field built from a map whose cell (r, c) is angle(r, c); freed with it.
struct Field {
    std::vector<uint8_t> cells;
    OrientationField field{};
    Field(int columns, int rows, const std::function<int(int, int)>& angle, int32_t is500dpi = 0)
        : cells(static_cast<size_t>(columns) * rows) {
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) cells[r * columns + c] = static_cast<uint8_t>(angle(r, c));
        OrientationMap map{static_cast<uint8_t>(columns), static_cast<uint8_t>(rows), cells.data(),
                           static_cast<int32_t>(cells.size())};
        BuildOrientationField(&map, is500dpi, &field);
    }
    ~Field() { FreeOrientationField(&field); }
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;
};

}  // namespace fieldtest
