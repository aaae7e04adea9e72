// A list of templates as a database hands it to the one-to-many search,
// against a fixed probe. Input: a record count byte, then per record a
// 16-bit little-endian length and that many bytes (the rest of the input
// when it is shorter). Each record gets an exactly sized buffer of its own.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "fuzz_support.h"
#include "vask/vask.h"
#include "vask_test_images.h"

namespace {

constexpr size_t kMaxRecords = 8;

struct Probe {
    std::vector<uint8_t> image;
    Probe() {
        FUZZ_CHECK(vask_init() == 0);
        vasktest::PrintSpec p;
        p.noise = 20;
        image = vasktest::makePrint(p);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Probe probe;
    if (size < 1) return 0;
    const size_t count = std::min<size_t>(data[0], kMaxRecords);
    std::vector<std::unique_ptr<uint8_t[]>> records;
    std::vector<const uint8_t*> ptrs;
    std::vector<size_t> lengths;
    size_t at = 1;
    for (size_t i = 0; i < count && at + 2 <= size; ++i) {
        const size_t length = std::min<size_t>(data[at] | size_t{data[at + 1]} << 8, size - at - 2);
        at += 2;
        records.emplace_back(new uint8_t[std::max<size_t>(length, 1)]);
        std::copy(data + at, data + at + length, records.back().get());
        ptrs.push_back(records.back().get());
        lengths.push_back(length);
        at += length;
    }
    const int32_t n = static_cast<int32_t>(ptrs.size());

    std::vector<float> slots(ptrs.size(), -1.0f);
    float quality = -1, strength = -1;
    vask_set_template_kind(3);
    vask_set_max_rotation(12);
    vask_set_early_accept(1);
    vask_set_search_limits(75, 9, 0);
    FUZZ_CHECK(vask_search_sized(probe.image.data(), ptrs.data(), lengths.data(), n, &quality, &strength,
                                 slots.data(), VASK_SENSOR_128) == 0);
    FUZZ_CHECK(quality > 0.5f);
    // Every slot is a score, a stage mark or untouched; a record that fails
    // its checks scores 0; no more than 15 full matches (scores above 0
    // count; a score of 0 may also be a refusal).
    int32_t matched = 0, firstValid = -1;
    for (int32_t i = 0; i < n; ++i) {
        const float v = slots[i];
        FUZZ_CHECK(std::isfinite(v));
        FUZZ_CHECK((v >= 0.0f && v <= 1.5f) || v == -1.0f || v == -2.0f || v == -3.0f);
        if (vask_check_template(ptrs[i], lengths[i]) != 0) FUZZ_CHECK(v == 0.0f);
        else if (firstValid < 0) firstValid = i;
        matched += v > 0.0f;
    }
    // The first record that passes decides the kind: a full-template list
    // keeps its budget.
    if (firstValid >= 0 && ptrs[firstValid][13] == 3) FUZZ_CHECK(matched <= 15);
    return 0;
}
