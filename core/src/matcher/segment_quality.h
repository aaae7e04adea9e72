#pragma once
// The image quality the orientation-field adapters (Combo and M2) report,
// from the segmentation of the image: quality is the percentage of the
// image's 4 x 4 blocks that lie inside the finger, content 100 less the
// percentage of bad blocks.
#include "core/imageitem/image_item.h"
#include "core/ops/ops_parts.h"

// QV_NULL_POINTER (both 0) without item, segmenter or its block map.
QVStatus QVSegmentImageQuality(const QVImageItem* item, const IQVImageSegmenter* segmenter, QVImageQuality* quality);
