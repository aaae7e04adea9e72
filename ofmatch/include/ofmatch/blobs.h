#pragma once
// Byte forms in which the matcher hands features to its callers. All are
// little-endian and written field by field.
//
//   OrientationMap blob: u8 columns C, u8 rows R, C x R map bytes.
//   LandmarkBlock (340 bytes): i32 used size, i16 patch size 20,
//     u16 count (0..5), i16 capacity 5, five 66-byte records
//     {u8 x, u8 y, u8 cover, u8 quality, 62 packed patch bytes}; unused
//     records zero.
//   ViewFeatureBlob: map blob, then the LandmarkBlock (the map alone in blob
//     mode 0).
//   ViewImageBlob (memory only): map blob, a 12-byte image header {i16
//     width, i16 height, i16 border, 2 zero bytes, i32 500-dpi flag}, then
//     width x height pixels (a ViewFeatureBlob in blob mode 0).
//
// Sizes come from the configured geometry. Readers take the blob with its
// length and refuse (-1) anything that does not fit that geometry or the
// block rules; they never read past the length.
#include <cstddef>
#include <cstdint>

#include "ofmatch/config.h"
#include "ofmatch/image.h"
#include "ofmatch/landmarks.h"
#include "ofmatch/orientation.h"
#include "ofmatch/results.h"

constexpr int32_t kImageHeaderSize = 12;

enum class ViewBlobKind : int32_t { Map, Features, Image };

int32_t OrientationMapBlobSize();  // inner area / 16 + 2
int32_t ViewFeatureBlobSize();     // map blob + 340
int32_t ViewImageBlobSize();       // map blob + 12 + width x height
int32_t ViewBlobSize(ViewBlobKind kind);

// In-memory form of a ViewFeatureBlob.
struct ViewFeatures {
    uint8_t columns;
    uint8_t rows;
    uint8_t* map;  // owned, columns x rows bytes
    LandmarkBlock landmarks;
};

void ClearViewFeatures(ViewFeatures* features);  // counts 0, no map, an empty block with capacity 0
void FreeViewFeatures(ViewFeatures* features);

// The 340-byte block.
void WriteLandmarkBlock(const LandmarkBlock* block, uint8_t out[kLandmarkBlockSize]);
int32_t ReadLandmarkBlock(const uint8_t* bytes, size_t length, LandmarkBlock* block);

// The map of the image (with its own 500-dpi flag), then its landmarks.
// On failure the map is all background and the block empty; returns 0,
// -127 or -128.
int32_t ExtractViewFeatures(const MatcherImage* image, ViewFeatures* features);

// Writers. The buffer must hold the size above for the configured geometry,
// and the image must have that geometry (else -128, nothing written). A
// failed extraction still leaves a valid blob (background map, empty
// landmark block) and its status is returned: -127 for lack of memory,
// -128 when the map does not fit the image.
int32_t WriteOrientationMapBlob(const MatcherImage* image, uint8_t* buffer, size_t length);
int32_t WriteViewFeatureBlob(const MatcherImage* image, uint8_t* buffer, size_t length);
int32_t WriteViewImageBlob(const MatcherImage* image, uint8_t* buffer, size_t length);
// Serialises features of the configured geometry; -128 when they do not
// fit it or the buffer.
int32_t StoreViewFeatures(const ViewFeatures* features, uint8_t* buffer, size_t length);

// Readers; each returns 0, or -1 for a blob that does not parse.
// The view points into the blob (no copy): the blob must outlive it.
int32_t ReadOrientationMapView(const uint8_t* blob, size_t length, OrientationMap* view);
// Frees and clears the record first; copies the map (-127 and the map left
// absent when memory runs out, the landmark block still read).
int32_t ReadViewFeatureBlob(const uint8_t* blob, size_t length, ViewFeatures* features);
// The image part of a ViewImageBlob; the image's pixels point into the blob.
int32_t ReadViewImage(const uint8_t* blob, size_t length, MatcherImage* image);

// Lays the probe view onto the reference view under the alignment, counts
// counts[0] = probe blocks off the reference foreground and counts[1] =
// those on it, and erases the covered blocks from the probe blob's map.
// Both blobs start with a map of the configured geometry; -1 otherwise
// (nothing changed).
int32_t ViewOverlap(const uint8_t* referenceBlob, size_t referenceLength, uint8_t* probeBlob, size_t probeLength,
                    const AlignmentRecord* alignment, int32_t counts[2]);
