#pragma once
// TableMatcher: a CQVBaseMatcher of one kind (its constants, its score
// table, its template types and sizes) whose matching is a table instead of
// a fingerprint matcher, so that what lies around the matchers (the search
// frame over the real database and enumerator, containers, envelopes, the
// idle requests and the transactions) is tested end to end.
//
// - An image names a finger: the high nibbles of its first two pixels hold
//   the finger's number (0 to 255), which survives a match template.
//   fingerImage() makes one.
// - A reference template is the kind's reference size of bytes that begin
//   with {magic, finger, views} (three u32) and are zero after; the small
//   form is the kind's small size of them (the Vask one with byte 13 set
//   to 2).
// - A candidate of the same finger scores `sameScore`, any other
//   `otherScore`; candidates are matched in listing order until one reaches
//   the kind's early-stop score FARToScore(0).
// - Quality and content come from `quality` by the item's frame number,
//   else `defaultQuality`.
// - An enrolment adds a view to the final template while the finger stays
//   the same (a new finger starts it again); it is good from `goodViews`
//   views on.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/ops/ops_parts.h"

namespace matchertest {

inline constexpr uint32_t kTableTemplateMagic = 0x7AB1E7E5;

// A C-heap image item (std::free) of the given geometry, naming `finger`.
QVImageItem* fingerImage(uint8_t finger, uint16_t columns = 96, uint16_t rows = 96, uint16_t dpi = 250,
                         uint32_t frameNumber = 0);
// The finger an image names.
uint8_t fingerOf(const QVImageItem& item);

// A reference template of `kind` for `finger` with `views` views.
std::vector<uint8_t> referenceTemplate(QVMatcherKind kind, uint8_t finger, uint32_t views = 1);

// A template as a client holds it: one item of `type` in a container,
// sealed in a record envelope (under a key object of its own).
std::vector<uint8_t> sealedTemplate(uint16_t type, const std::vector<uint8_t>& bytes);

class TableMatcher : public CQVKindMatcher {
public:
    explicit TableMatcher(QVMatcherKind kind) : CQVKindMatcher(kind) {}

    QVStatus UpdateEnrollTemplate(const QVImageItem* item, QVImageItem* enrollImage, QVEnrollViewRecord* current,
                                  QVEnrollViewRecord* final, QVMatcherPDCRecord* pdc) override;
    QVStatus GetSmallReferenceTemplate(const QVTemplateData* source, QVTemplateTarget* destination) override;
    QVStatus CreateReferenceTemplate(const QVImageItem* item, IQVImageSegmenter* segmenter, QVImageQuality* quality,
                                     QVTemplateTarget* out) override;
    QVStatus FindUserFromImage(const QVImageItem* item, IQVImageSegmenter* segmenter, CQVDatabase* database,
                               QVSearchMode mode, const QVMatchParams& params, QVFindUserResult* result,
                               QVImageQuality* quality, QVTemplateTarget* update, QVMatcherPDCRecord* pdc) override;
    QVStatus GetImageQuality(const QVImageItem* item, IQVImageSegmenter* segmenter, QVImageQuality* out) override;

    std::map<uint32_t, QVImageQuality> quality;
    QVImageQuality defaultQuality{80, 80};
    uint16_t sameScore = 200;
    uint16_t otherScore = 10;
    uint32_t goodViews = 1;
    // A search that finds its finger hands out a template grown by one view.
    bool growOnMatch = false;
    // What a grown template reports to data collection.
    QVMatcherPDCRecord grownRecord{1, {}, 2, -1, 70, 3};
    // An enrolment view reports grownRecord too, as a composite adapter does.
    bool reportViews = false;

    // What the searches saw: the number of candidates matched by each.
    std::vector<uint32_t> matched;
    int qualityCalls = 0;
};

}  // namespace matchertest
