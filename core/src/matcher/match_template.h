#pragma once
// The match template, the same for every adapter but for its type: the image
// item's 1696-byte header, then its pixels two to a byte, row by row, each
// pixel rounded to its nearest multiple of 16 (the high nibble the first
// pixel, the low nibble the second; pixels from 232 up keep 0xF). The image
// a match template gives back therefore has only multiples of 16.
#include <cstdint>

#include "core/imageitem/image_item.h"
#include "core/matcher/matcher.h"

// 1696 + width * height / 2 for an item, 9888 (a 128 x 128 item) without one.
uint16_t QVGetMatchTemplateLength(const QVImageItem* item);

// One pixel's nibble.
uint8_t QVPackPixel(uint8_t pixel);

// Writes the match template of a sound item into `out` and types it `type`.
// QV_NULL_POINTER without item, target or buffer; QV_BAD_ITEM_TYPE for an
// item that is not sound; QV_BUFFER_TOO_SMALL when it does not fit.
QVStatus QVPackMatchTemplate(const QVImageItem* item, uint32_t type, QVTemplateTarget* out);

// Rebuilds the image item of a match template. A template that came from a
// client is checked whole: a sound header whose geometry gives exactly its
// length, else QV_FUNCTION_FAILED and `item` is left as it was.
QVStatus QVUnpackMatchTemplate(const QVTemplateData* matchTemplate, QVImageItem* item);
