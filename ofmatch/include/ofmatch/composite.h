#pragma once
// The composite template: up to six enrolled views of one finger, each kept
// as a ViewFeatureBlob under a transaction id, linked into a graph whose
// edges carry the alignment of one view to another.
//
// Slot indices are stable: view v owns vertex v (and image copy v), and the
// pair record in slot e is the alignment that edge e stands for. A vertex's
// edge list runs from its first edge through each edge's "next" pointer for
// that view to its last edge. Every function keeps these invariants:
//   - vertex v exists exactly when view v does;
//   - edge e exists exactly when pair record e does, with the same two views,
//     which are distinct and present;
//   - each edge is on the list of each of its two views exactly once.
//
// Like the rest of the library the template is not reentrant and relies on
// the process-wide configuration; callers serialise.
#include <cstddef>
#include <cstdint>

#include "ofmatch/image.h"
#include "ofmatch/results.h"
#include "ofmatch/slot_array.h"

// Six views have fifteen pairs, as many as the stored form can index, and
// a six-view template stays inside a 10000-byte container. Larger view
// counts are clamped to this.
constexpr int16_t kCompositeMaxViews = 6;
constexpr int16_t kCompositeMaxPairs = kCompositeMaxViews * (kCompositeMaxViews - 1) / 2;
constexpr int32_t kTransactionIdSize = 20;  // at most 19 characters and a terminator
// Coverage in blocks that the adapter counts as a complete template.
constexpr int32_t kFullCoverage = 2048;

struct CompositeNode {
    char transactionId[kTransactionIdSize];
    uint8_t* blob;  // owned: a ViewFeatureBlob (or a ViewImageBlob for an image copy)
    int32_t blobLength;
};

struct GraphVertex {
    int16_t firstEdge;  // -1 none
    int16_t lastEdge;
};

struct GraphEdge {
    int16_t viewA;
    int16_t viewB;
    int16_t nextA;  // next edge on view a's list, -1 none
    int16_t nextB;  // next edge on view b's list
};

// The pose of view b relative to view a (a is the reference, b the probe).
struct ViewPairRecord {
    AlignmentRecord alignment;
    int16_t viewA;
    int16_t viewB;
};

struct CompositeTemplate {
    int16_t maxNodes;      // view slots n
    int16_t viewBlobSize;  // ViewFeatureBlobSize at creation
    SlotArray<GraphVertex> vertices;      // n
    SlotArray<GraphEdge> edges;           // n(n - 1)/2; edge index = pair slot
    SlotArray<CompositeNode> views;       // n
    SlotArray<CompositeNode> imageCopies; // n, memory only (table mode 1)
    SlotArray<ViewPairRecord> pairs;      // n(n - 1)/2
    SlotArray<ViewPairRecord> candidates; // n(n - 1)/2, the newest view against the others
    int32_t changed;                      // a match added a view
};

struct CompositeMatchResult {
    AlignmentRecord best;
    int16_t matchedView;  // -1 none
    SlotArray<AlignmentRecord> views;
};

// Slot-record operations (see slot_array.h).
AlignmentRecord* CloneSlotRecord(const AlignmentRecord& r);
void DestroySlotRecord(AlignmentRecord* r);
int32_t SlotKey(const AlignmentRecord& r);  // score
ViewPairRecord* CloneSlotRecord(const ViewPairRecord& r);
void DestroySlotRecord(ViewPairRecord* r);
int32_t SlotKey(const ViewPairRecord& r);  // score
CompositeNode* CloneSlotRecord(const CompositeNode& r);
void DestroySlotRecord(CompositeNode* r);
int32_t SlotKey(const CompositeNode& r);  // 0: nodes are not ranked
GraphEdge* CloneSlotRecord(const GraphEdge& r);
void DestroySlotRecord(GraphEdge* r);
int32_t SlotKey(const GraphEdge& r);  // view a x 1000 + view b
GraphVertex* CloneSlotRecord(const GraphVertex& r);
void DestroySlotRecord(GraphVertex* r);
int32_t SlotKey(const GraphVertex& r);  // first edge

// Sets the configuration to mode, 128 x 128, border 0, 500 dpi, phase 0,
// and creates an empty template of n view slots (n clamped to 1..6).
// Returns 0, or -127 with the template freed.
int32_t CreateCompositeTemplate(int16_t n, int32_t mode, CompositeTemplate* t);
int32_t CreateCompositeTemplateWithGeometry(int16_t n, int32_t mode, int16_t width, int16_t height, int16_t border,
                                            CompositeTemplate* t);
void FreeCompositeTemplate(CompositeTemplate* t);
int16_t CompositeNodeSlots(const CompositeTemplate* t);
int16_t UsedNodeCount(const CompositeTemplate* t);

// Puts a copy of a view blob of the template's view blob size into the
// first free view slot under the transaction id (up to 19 characters) and
// adds its vertex. Returns the slot, -1 when none is free or the blob has
// another size, -127 when out of memory (nothing added).
int16_t AddViewBlob(CompositeTemplate* t, const char* transactionId, const uint8_t* blob, int32_t length);
// AddViewBlob of the image's ViewFeatureBlob; in table mode 1 the slot's
// image copy gets the image's ViewImageBlob. Returns the slot, -1, -127, or
// -128 for an image of another geometry than the configuration's.
int16_t AddView(CompositeTemplate* t, const MatcherImage* image, const char* transactionId);
// Removes view v with its vertex, edges, image copy and every pair record
// that names it.
void RemoveView(CompositeTemplate* t, int16_t v);

// Stores the record in the first free pair slot and joins its two views by
// the edge of that index. Returns the slot, or -1 when no slot is free, a
// view is absent or both are one view, -127 when out of memory.
int16_t LinkViews(CompositeTemplate* t, const ViewPairRecord* pair);

// Labels each present view with its component (numbered in order of the
// lowest view index, -1 for empty slots) and gives each component's size;
// returns the number of components.
int16_t LabelComponents(const CompositeTemplate* t, int16_t labels[kCompositeMaxViews],
                        int16_t sizes[kCompositeMaxViews]);
int16_t ViewEdgeCount(const CompositeTemplate* t, int16_t v);

// The best region is the largest component (the first on ties). region[0]
// is its view count, region[1] its coverage in blocks: the union of its
// views as the overlaps of their pair records give it. With removeOthers
// every view outside it is removed.
void FindBestRegion(CompositeTemplate* t, int32_t removeOthers, int32_t region[2]);

// Rank of a view when slots run out: component size x 2048 + edge count x
// 256 + 255 - min(sum of its edges' overlaps / 50, 255).
int32_t ViewRankKey(const CompositeTemplate* t, int16_t v);
// When every view slot is used and the best region holds fewer than all of
// them, removes the lowest-ranked view (the highest slot among equals) and
// returns its slot; else -1.
int16_t PruneCompositeTemplate(CompositeTemplate* t);
// Quality percent the adapter reports for a coverage.
int32_t CompositeQuality(int32_t coverage);

// n per-view alignment records, each reset; 0 or -127 (result freed).
int32_t InitCompositeMatchResult(int16_t n, CompositeMatchResult* result);
void ResetCompositeMatchResult(CompositeMatchResult* result);
void FreeCompositeMatchResult(CompositeMatchResult* result);
// Deep copy into a destination freed first; 0 or -127.
int32_t CopyCompositeMatchResult(const CompositeMatchResult* source, CompositeMatchResult* destination);
// Deep copy of an alignment (its landmark scores cloned); 0 or -127.
int32_t CopyAlignmentRecord(const AlignmentRecord* source, AlignmentRecord* destination);

// Compares the orientation histogram of the probe's OrientationMap blob
// with every view's: best = the largest correlation, difference = the
// largest foreground-count difference (both 0 for an empty template).
// Returns 0, -1 for a probe or view map that does not parse, or -127 (both
// figures 0 on failure).
int32_t PrescoreImageToComposite(const uint8_t* probeMapBlob, size_t length, const CompositeTemplate* t,
                                 int32_t* bestCorrelation, int32_t* largestAreaDifference, int32_t is500dpi);

// Enrolment step (phase 0): when every slot is used and the views are not
// one group, the lowest-ranked view makes room; the image becomes a new
// view linked to the group it extends best (or is dropped again when it
// adds too little). region receives {views in the best region, coverage}.
// Returns 0 (also when no slot was free), -127, or -128 for an image of
// another geometry than the template's (nothing changed).
int32_t UpdateCompositeEnroll(const MatcherImage* image, const char* transactionId, CompositeTemplate* t,
                              int32_t region[2]);
// Match step (phase 1). With update and a free slot the image is enrolled
// as a view and kept when it links (changed = 1); otherwise it is matched
// against all views. result receives the best walk (score -4000 when
// nothing matched), its start view and the per-view alignments; region as
// above. An image of another geometry returns -128 with result, region and
// changed untouched. Returns 0 or -127.
int32_t MatchImageToComposite(const MatcherImage* image, const char* transactionId, int32_t update,
                              CompositeTemplate* t, CompositeMatchResult* result, int32_t region[2],
                              int32_t* changed);
