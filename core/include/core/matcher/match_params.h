#pragma once
// The match limits of the operations manager. The client hands the same
// record over, so its layout is fixed byte for byte.
#include <cstddef>
#include <cstdint>

struct QVMatchParams {
    uint32_t size;      // 12
    uint16_t farLimit;  // 1/100 percent
    uint16_t frrLimit;  // 1/100 percent
    uint32_t useFar;    // 1: the threshold comes from the FAR limit, 0: from the FRR limit
};
static_assert(sizeof(QVMatchParams) == 12);
static_assert(offsetof(QVMatchParams, farLimit) == 4 && offsetof(QVMatchParams, frrLimit) == 6 &&
              offsetof(QVMatchParams, useFar) == 8);
