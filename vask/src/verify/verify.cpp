// vask_verify: the probe image against one template.
#include <vector>

#include "extract.h"
#include "template/template.h"
#include "verify/match.h"
#include "vask/vask.h"

extern "C" int32_t vask_verify_sized(const uint8_t* raw, const uint8_t* tpl, size_t length, float* quality,
                                     float* strength, float* score, int32_t sensorType) {
  if (!quality || !strength || !score) return -1;
  VaskContext& ctx = vask_context();
  *score = 0;
  if (vask_probe_extract(ctx, raw, sensorType, quality, strength) != 0) return -1;
  if (*quality <= 0.5f) return 0;
  // A template that fails its checks is never read further; it scores 0.
  if (vask_take_template(ctx, tpl, length) != 0) return 0;
  return vask_match(ctx, score) == 0 ? 0 : -1;
}

extern "C" int32_t vask_verify(const uint8_t* raw, const uint8_t* tpl, float* quality, float* strength, float* score,
                               int32_t sensorType) {
  // The caller sets the template's kind before the call, so the record is
  // as long as a template of that kind; its own header decides nothing here.
  VaskContext& ctx = vask_context();
  VaskPartSizes sizes;
  if (!vask_part_sizes(ctx.settings.kind, ctx.tmpl, sizes)) return -1;
  return vask_verify_sized(raw, tpl, static_cast<size_t>(sizes.total), quality, strength, score, sensorType);
}
