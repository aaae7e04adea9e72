// The VaskTemplate byte format: 64-byte header, part 2 (block-code image of
// the ridge-smoothed image), part 3 (second-level features, kind 3 only).
// All multi-byte fields little-endian.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "context.h"
#include "vask/vask.h"

struct VaskTemplateHeader {
    uint8_t word0[4];
    uint8_t word1[4];
    uint8_t word2[4];
    uint8_t sensorType;
    uint8_t kind;
    uint8_t name[16];
    uint8_t setting30, setting31, setting32, setting33;
    uint8_t blockValues[18];
    uint8_t strength0;
    uint8_t refX, refY;
    uint8_t pointX[3], pointY[3];
    uint8_t originX, originY;
    uint8_t reserved;
};
static_assert(sizeof(VaskTemplateHeader) == VASK_HEADER_SIZE);

namespace vaskt {

// Offsets inside the header.
inline constexpr size_t kWord0 = offsetof(VaskTemplateHeader, word0);
inline constexpr size_t kWord1 = offsetof(VaskTemplateHeader, word1);
inline constexpr size_t kWord2 = offsetof(VaskTemplateHeader, word2);
inline constexpr size_t kSensorType = offsetof(VaskTemplateHeader, sensorType);
inline constexpr size_t kKind = offsetof(VaskTemplateHeader, kind);
inline constexpr size_t kName = offsetof(VaskTemplateHeader, name);
inline constexpr size_t kSetting30 = offsetof(VaskTemplateHeader, setting30);
inline constexpr size_t kSetting31 = offsetof(VaskTemplateHeader, setting31);
inline constexpr size_t kSetting32 = offsetof(VaskTemplateHeader, setting32);
inline constexpr size_t kSetting33 = offsetof(VaskTemplateHeader, setting33);
inline constexpr size_t kBlockValues = offsetof(VaskTemplateHeader, blockValues);
inline constexpr size_t kStrength0 = offsetof(VaskTemplateHeader, strength0);
inline constexpr size_t kRefX = offsetof(VaskTemplateHeader, refX);
inline constexpr size_t kRefY = offsetof(VaskTemplateHeader, refY);
inline constexpr size_t kPointX = offsetof(VaskTemplateHeader, pointX);
inline constexpr size_t kPointY = offsetof(VaskTemplateHeader, pointY);
inline constexpr size_t kOriginX = offsetof(VaskTemplateHeader, originX);
inline constexpr size_t kOriginY = offsetof(VaskTemplateHeader, originY);
inline constexpr size_t kHeaderReserved = offsetof(VaskTemplateHeader, reserved);

// Offsets inside part 3.
inline constexpr size_t kPlanes = 0;  // five planes of 384 nibble pairs
inline constexpr size_t kFrequency = 1920;
inline constexpr size_t kGradientVariance = 1924;
inline constexpr size_t kReserved = 1928;
inline constexpr size_t kCoherence = 1932;
inline constexpr size_t kWindowQuality = 1944;  // window 1, window 2, core-found flag
inline constexpr size_t kAboveQuality = 1956;
inline constexpr size_t kSpread = 1968;
inline constexpr size_t kFiguresEnd = 1968;  // the floats lie from kFrequency up to here
inline constexpr size_t kPart2Codes = 270;
}  // namespace vaskt

// Quantisers. All truncate toward zero, negative values included.
inline uint8_t vask_quant_block_value(float v) {
    const float q = std::trunc(1.5f * v);
    return static_cast<uint8_t>(q < 0 ? 0 : (q > 15 ? 15 : q));
}
inline float vask_dequant_block_value(uint8_t q) { return static_cast<float>(q) * 10.0f / 15.0f; }

// Second-level arrays: 4-bit q in 1..15, read back as (q-8)/4.
inline uint8_t vask_quant_level(float v) {
    const float q = 8.0f + std::trunc(4.0f * v);
    return static_cast<uint8_t>(q < 1 ? 1 : (q > 15 ? 15 : q));
}
inline float vask_dequant_level(uint8_t q) { return (static_cast<float>(q) - 8.0f) / 4.0f; }

inline uint8_t vask_quant_spread(float v) {
    const float q = std::trunc(255.0f * v);
    return static_cast<uint8_t>(q < 0 ? 0 : (q > 255 ? 255 : q));
}

void vask_put_float(uint8_t* p, float v);
float vask_get_float(const uint8_t* p);

void vask_fill_codebook(float (*codebook)[25]);

// 240 nine-bit codes, most significant bit first, into 270 bytes.
void vask_pack_codes(const uint16_t* codes, uint8_t* bytes);
void vask_unpack_codes(const uint8_t* bytes, uint16_t* codes);

// Part 2 of the probe's ridge-smoothed image into t.part2 and the origin
// into the header; clears block values outside the coded foreground.
int32_t vask_encode_blocks(VaskStorage& st, VaskTemplate& t, const VaskGeometry& g);
// Part 2 of `t` into st.decoded (image and direction planes).
int32_t vask_decode_blocks(VaskStorage& st, const VaskTemplate& t, const VaskGeometry& g);

// Header bytes 12 to 62 and, for kind 3, part 3 from the current features;
// part 2 too for kind 2 (kind 3 wrote it in the second-level step).
int32_t vask_encode_template(VaskContext& ctx);

// Reads the library's template buffers into matcher state. The buffers
// must have passed vask_check_template.
int32_t vask_load_template(VaskContext& ctx);

// The seam for matching: checks a template from outside against its length
// (vask_check_template), copies it into the library's buffers and loads it.
// -1 without touching the loaded template when the check fails.
int32_t vask_take_template(VaskContext& ctx, const uint8_t* tpl, size_t length);
