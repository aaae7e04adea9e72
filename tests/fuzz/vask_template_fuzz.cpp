// A Vask template as it comes from a database or an import: checked against
// its length, loaded, and, when it passes, matched against a fixed probe.
#include <cmath>
#include <cstring>
#include <vector>

#include "context.h"
#include "fuzz_support.h"
#include "template/template.h"
#include "vask/vask.h"
#include "vask_test_images.h"

namespace {

struct Probes {
    std::vector<uint8_t> small, large;  // sensor types 24 and 101
    Probes() {
        FUZZ_CHECK(vask_init() == 0);
        vasktest::PrintSpec p;
        p.noise = 20;
        p.sensorType = VASK_SENSOR_96;
        small = vasktest::makePrint(p);
        p.sensorType = VASK_SENSOR_128;
        large = vasktest::makePrint(p);
    }
    const std::vector<uint8_t>& of(int32_t type) const { return type == VASK_SENSOR_96 ? small : large; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Probes probes;
    VaskContext& ctx = vask_context();
    uint8_t before[64];
    std::memcpy(before, ctx.loaded.header, sizeof before);

    const int32_t check = vask_check_template(data, size);
    FUZZ_CHECK(check == 0 || check == -1);
    // Loading does what the check promised: a refused template leaves the
    // loaded one as it was, a passed one loads.
    FUZZ_CHECK(vask_take_template(ctx, data, size) == check);
    if (check != 0) {
        FUZZ_CHECK(std::memcmp(ctx.loaded.header, before, sizeof before) == 0);
        return 0;
    }
    FUZZ_CHECK(size == VASK_SMALL_TEMPLATE_SIZE || size == VASK_FULL_TEMPLATE_SIZE);
    FUZZ_CHECK(std::memcmp(ctx.loaded.header, data, VASK_HEADER_SIZE) == 0);

    const int32_t type = data[12];
    float quality = -1, strength = -1, score = -1;
    FUZZ_CHECK(vask_verify_sized(probes.of(type).data(), data, size, &quality, &strength, &score, type) == 0);
    FUZZ_CHECK(std::isfinite(score) && score >= 0.0f && score <= 1.5f);
    return 0;
}
