#include "matcher/segment_quality.h"

#include <algorithm>

QVStatus QVSegmentImageQuality(const QVImageItem* item, const IQVImageSegmenter* segmenter, QVImageQuality* quality) {
    if (!quality) return QV_NULL_POINTER;
    *quality = {};
    const uint8_t* map = segmenter ? segmenter->ForegroundMap() : nullptr;
    if (!item || !map || !QVIsImageItemSound(item)) return QV_NULL_POINTER;
    const std::size_t blocks = std::size_t{item->columns} * item->rows / 16;
    if (blocks == 0) return QV_OK;
    const auto inside = static_cast<std::size_t>(std::count_if(map, map + blocks, [](uint8_t b) { return b != 0; }));
    quality->quality = static_cast<uint16_t>(inside * 100 / blocks);
    quality->content = static_cast<uint16_t>(std::clamp(100 - segmenter->BackgroundPercent(), 0, 100));
    return QV_OK;
}
