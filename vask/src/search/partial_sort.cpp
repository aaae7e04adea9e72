#include <utility>

#include "search/search.h"

namespace {

constexpr int32_t kShortRange = 8;

void insertionSort(int32_t* index, const float* v, int32_t lo, int32_t hi) {
    for (int32_t i = lo + 1; i <= hi; ++i) {
        const int32_t key = index[i];
        int32_t j = i - 1;
        while (j >= lo && v[index[j]] < v[key]) {
            index[j + 1] = index[j];
            --j;
        }
        index[j + 1] = key;
    }
}

// Quicksort, descending, on [lo, hi]; a range that lies wholly beyond the
// first n entries is left as it is.
void sortRange(int32_t* index, const float* v, int32_t lo, int32_t hi, int32_t n) {
    while (lo < hi && lo < n) {
        if (hi - lo < kShortRange) {
            insertionSort(index, v, lo, hi);
            return;
        }
        const int32_t mid = lo + (hi - lo) / 2;
        if (v[index[mid]] > v[index[lo]]) std::swap(index[mid], index[lo]);
        if (v[index[hi]] > v[index[lo]]) std::swap(index[hi], index[lo]);
        if (v[index[hi]] > v[index[mid]]) std::swap(index[hi], index[mid]);
        const float pivot = v[index[mid]];  // the median of the three
        int32_t i = lo, j = hi;
        while (i <= j) {
            while (v[index[i]] > pivot) ++i;
            while (v[index[j]] < pivot) --j;
            if (i <= j) std::swap(index[i++], index[j--]);
        }
        // Recurse into the smaller side, loop on the larger one.
        if (j - lo < hi - i) {
            sortRange(index, v, lo, j, n);
            lo = i;
        } else {
            sortRange(index, v, i, hi, n);
            hi = j;
        }
    }
}

}  // namespace

void vask_partial_sort(int32_t n, int32_t count, int32_t* index, const float* values) {
    if (n <= 0 || count <= 1) return;
    sortRange(index, values, 0, count - 1, n);
}
