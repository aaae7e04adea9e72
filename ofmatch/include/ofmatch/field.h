#pragma once
// Orientation fields: the working form of an OrientationMap that
// registration, landmark selection and view overlap measure on.
//
// A field keeps the map bytes with every angle negated (256 - a, 0 stays 0),
// which turns the map's counter-clockwise angles into the clockwise sense of
// pixel coordinates (rows run downward). The derived maps are made on
// demand by the Ensure* calls and released with the field.
#include <cstdint>

#include "ofmatch/containers.h"
#include "ofmatch/orientation.h"
#include "ofmatch/pose.h"

// Local alignment discs of the fine registration stage; owned by the field
// when present.
struct DiscList;

struct OrientationField {
    int16_t columns;
    int16_t rows;
    BlockRect box;   // foreground blocks, inclusive; right < left when there are none
    int32_t valid;   // set while the field owns its maps
    int32_t is500dpi;
    ByteMap angles;     // negated map angles, 0 background
    ShortMap cosMap;    // 16 x FixedCos(2a), 0 for background
    ShortMap sinMap;    // 16 x FixedSin(2a)
    ShortMap changeMap; // orientation change per block, 0..71
    ShortMap weightMap; // rarity weight per block, 0..44
    DiscList* discs;
};

// Returns 0, -127 (field left empty) or -128 for a map larger than the
// sensors deliver.
int32_t BuildOrientationField(const OrientationMap* map, int32_t is500dpi, OrientationField* field);
void FreeOrientationField(OrientationField* field);
// Writes the field back as map bytes (every angle negated back) into map,
// which must have the field's size.
void StoreOrientationField(const OrientationField* field, uint8_t* cells);

// Each returns 0 or -127; a map made before is kept.
int32_t EnsureFieldTrigMaps(OrientationField* field);
int32_t EnsureFieldChangeMap(OrientationField* field);
int32_t EnsureFieldWeightMap(OrientationField* field);

// The field smoothed once: a doubled-angle mean over full 3 x 3 foreground
// windows with enough consistency; the outer ring and every other cell are
// background. smoothed must have the field's size. Returns 0 or -127.
int32_t SmoothOrientationField(OrientationField* field, ByteMap* smoothed);

constexpr int32_t kHistogramBins = 32;
constexpr int32_t kMaxHistogramShift = 4;
constexpr int32_t kRoughnessUnknown = 40000;

struct OrientationHistogram {
    int32_t bins[kHistogramBins];  // foreground angles, bin = a x 32 / 256
    int32_t total;                 // foreground cells
    int32_t background;
    int32_t cells;
    int32_t roughness;             // 10000 x mean squared angle step to the smoothed field
};

// Returns 0 or -127.
int32_t ComputeOrientationHistogram(OrientationField* field, OrientationHistogram* histogram);
// The counts alone: roughness 0.
void CountOrientationAngles(const OrientationField& field, OrientationHistogram* histogram);
// totalA + totalB - sum |hA[i] - hB[(i - shift) mod 32]|.
int32_t OrientationHistogramSimilarity(const OrientationHistogram& a, const OrientationHistogram& b, int32_t shift);
// The largest similarity over the shifts -4..4 (the first on ties).
int32_t BestHistogramSimilarity(const OrientationHistogram& a, const OrientationHistogram& b);

// The best similarity over bin shifts -4..4 of B (the first on ties) and
// |foreground of B - foreground of A|. Returns 0.
int32_t CompareOrientationHistograms(OrientationField* a, OrientationField* b, int32_t* bestCorrelation,
                                     int32_t* areaDifference);

// The two fields a registration or an overlap looks at: the reference
// (stored) field A and the probe field B.
struct FieldPair {
    OrientationField* reference;
    OrientationField* probe;
};

// Lays every foreground probe block onto the reference under the alignment
// (rotation in turn angles, translation in pixels). counts[0] = probe blocks
// that miss the reference foreground, counts[1] = those that land on it.
// rect receives the first and last probe column and row holding at least
// three covered blocks (right < left when none). With erase the covered
// probe blocks become background.
void OverlapCounts(FieldPair pair, const Pose& alignment, int32_t erase, BlockRect* rect, int32_t counts[2]);
