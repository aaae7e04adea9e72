// vask_verify: the probe image against one template.
#include "extract.h"
#include "template/template.h"
#include "verify/match.h"
#include "vask/vask.h"

namespace {

int32_t verify(const uint8_t* raw, const uint8_t* tpl, size_t length, float* quality, float* strength, float* score,
               int32_t sensorType) {
    if (!quality || !strength || !score) return -1;
    VaskContext& ctx = vask_context();
    *score = 0;
    if (vask_probe_extract(ctx, raw, sensorType, quality, strength) != 0) return -1;
    if (*quality <= 0.5f) return 0;
    // A template that fails its checks is never read further; it scores 0.
    if (vask_take_template(ctx, tpl, length) != 0) return 0;
    return vask_match(ctx, score) == 0 ? 0 : -1;
}

}  // namespace

extern "C" int32_t vask_verify_sized(const uint8_t* raw, const uint8_t* tpl, size_t length, float* quality,
                                     float* strength, float* score, int32_t sensorType) {
    return vask_entry([&] { return verify(raw, tpl, length, quality, strength, score, sensorType); });
}

extern "C" int32_t vask_verify(const uint8_t* raw, const uint8_t* tpl, float* quality, float* strength, float* score,
                               int32_t sensorType) {
    // The caller sets the template's kind before the call, so the record is
    // as long as a template of that kind. A record that names the other kind
    // is the caller's mistake (a kind left from an earlier call), not a
    // malformed record: it fails instead of scoring 0.
    return vask_entry([&] {
        if (score) *score = 0;
        const int32_t kind = vask_context().settings.kind;
        size_t length;
        if (kind == 2)
            length = VASK_SMALL_TEMPLATE_SIZE;
        else if (kind == 3)
            length = VASK_FULL_TEMPLATE_SIZE;
        else
            return -1;
        if (tpl && (tpl[vaskt::kKind] == 2 || tpl[vaskt::kKind] == 3) && tpl[vaskt::kKind] != kind) return -1;
        return verify(raw, tpl, length, quality, strength, score, sensorType);
    });
}
