#pragma once
// The matcher interface: how the operations manager reaches its three
// matchers (M2, Vask, Combo) through one adapter each, the records the
// adapters fill, and the rules by which the manager chooses an adapter.
//
// Contract of an adapter (CQVBaseMatcher):
// - Only the operations thread of the manager that made it calls it, one call
//   at a time; it may keep working state between calls (the threshold of the
//   current search, its matcher's settings) but never a pointer it was given.
// - A pointer argument may be null unless the slot says otherwise; a missing
//   required argument is QV_NULL_POINTER (-114) and nothing is written.
// - Every template it writes goes into the buffer of a QVTemplateTarget and
//   never beyond `capacity` bytes: a template that does not fit is
//   QV_BUFFER_TOO_SMALL with the descriptor's length 0.
// - A search reads the database only through a CQVDBEnumerator (which holds
//   the database's lock while it lives) and changes nothing in it, except an
//   adapter that stores a grown template for the user it matched.
// - Scores are integers: an adapter's own figure scaled so that its score
//   table applies (the Vask figure times 100). FAR and FRR limits are on the
//   scale of QVMatchParams. Conversions between them are in single
//   precision, so that every adapter gives the same thresholds on every
//   build.
#include <cstdint>
#include <optional>

#include "core/imageitem/image_item.h"
#include "core/matcher/match_params.h"
#include "core/ops_records.h"
#include "core/status.h"
#include "core/template/template_data.h"

class CQVDatabase;
class IQVImageSegmenter;

enum class QVMatcherKind : uint8_t { M2, Vask, Combo };

// What a search looks through.
enum QVSearchMode : uint16_t {
    QV_SEARCH_VERIFY = 0,    // the verify database: the result names the caller's template index
    QV_SEARCH_IDENTIFY = 1,  // every user: the result names user and finger
    QV_SEARCH_VALIDATE = 2,  // only the user whose id the result already holds
};

// The outcome of a search (in-process; 62 bytes of fields).
struct QVFindUserResult {
    uint16_t score;      // of the best candidate
    uint16_t far;        // of that score
    uint16_t frr;        // of that score
    uint16_t threshold;  // score the search needed
    uint32_t verifyIndex;  // caller's template index (verify)
    uint16_t finger;       // identify and validate
    char16_t userId[kQVUserIdChars];  // identify: out; validate: in; empty without a candidate
};

// A buffer an adapter writes a template into: the descriptor it fills (type,
// length, good flag, quality) whose `data` is the buffer, and the buffer's
// room in bytes.
struct QVTemplateTarget {
    QVTemplateData descriptor;
    uint32_t capacity;
};

inline constexpr std::size_t kQVEnrollClassTagChars = 30;

// One view of an enrolment: the best frame of the current view, or the final
// record that holds the template being built.
struct QVEnrollViewRecord {
    uint16_t view;   // 0xFFFF before the first view
    uint16_t frame;  // 0xFFFF before the first view
    char16_t classTag[kQVEnrollClassTagChars];  // GD_ENRL_IMAGE, PR_ENRL_IMAGE or NO_CORE_IMAGE
    QVImageDetail detail;
    QVImageQuality quality;
    QVTemplateData templateData;  // data: one of the manager's work buffers
    uint32_t templateCapacity;    // bytes at templateData.data
};

inline constexpr std::size_t kQVMatcherImageNameChars = 64;

// What an adapter that keeps composite templates reports for data
// collection about the view it just added or matched.
struct QVMatcherPDCRecord {
    uint32_t state;  // 0: nothing reported; 1: the fields below are set
    char imageName[kQVMatcherImageNameChars];  // in: the name data collection gives the image
    int32_t addedView;     // slot the view went into, -1 none
    int32_t replacedView;  // slot whose view it replaced, -1 none
    int32_t coverage;
    int32_t segments;
};

// One matcher adapter. Sizes are in bytes of the plain template (before it is
// put in a container and an envelope).
class CQVBaseMatcher {
public:
    virtual ~CQVBaseMatcher() = default;

    virtual QVMatcherKind Kind() const = 0;
    // Room a reference template takes, and a small one (the Vask adapter's
    // reduced form; the others give the full size).
    virtual uint16_t GetReferenceTemplateSize() = 0;
    virtual uint16_t GetSmallReferenceTemplateSize() = 0;
    virtual uint32_t GetReferenceTemplateType() = 0;
    // Length of the match template of `item`, or of a 128 x 128 item when null.
    virtual uint16_t GetMatchTemplateSize(const QVImageItem* item) = 0;
    // Views of an enrolment are counted from 0: it takes at least min + 1
    // and at most max + 1 touches.
    virtual uint16_t GetMaxEnrollViews() = 0;
    virtual uint16_t GetMinEnrollViews() = 0;
    // Takes the best frame of a view into the enrolment: `item` is that
    // frame, `enrollImage` receives the image the adapter keeps for the
    // view, `current` the view's record, `final` the record of the template
    // being built, whose good flag says when it is complete. `pdc`, when
    // given, may receive what the view changed.
    virtual QVStatus UpdateEnrollTemplate(const QVImageItem* item, QVImageItem* enrollImage,
                                          QVEnrollViewRecord* current, QVEnrollViewRecord* final,
                                          QVMatcherPDCRecord* pdc) = 0;
    // The small form of a reference template.
    virtual QVStatus GetSmallReferenceTemplate(const QVTemplateData* source, QVTemplateTarget* destination) = 0;
    // A reference template of one image; the segmenter is that of the image.
    virtual QVStatus CreateReferenceTemplate(const QVImageItem* item, IQVImageSegmenter* segmenter,
                                             QVImageQuality* quality, QVTemplateTarget* out) = 0;
    // The match template of an image: its header and its pixels packed two
    // to a byte, typed with the adapter's match-template type.
    virtual QVStatus CreateMatchTemplate(const QVImageItem* item, QVTemplateTarget* out) = 0;
    // Searches `database` (null or closed: nothing to search) for the image.
    // QV_MATCH when the best score reaches the threshold of `params`,
    // QV_NO_MATCH otherwise (also with no candidate), or a failure status.
    // `update`, when given, may receive a template grown by the probe (its
    // length stays 0 otherwise); `pdc` as in UpdateEnrollTemplate.
    virtual QVStatus FindUserFromImage(const QVImageItem* item, IQVImageSegmenter* segmenter, CQVDatabase* database,
                                       QVSearchMode mode, const QVMatchParams& params, QVFindUserResult* result,
                                       QVImageQuality* quality, QVTemplateTarget* update,
                                       QVMatcherPDCRecord* pdc) = 0;
    // The same for an image rebuilt from a match template.
    virtual QVStatus FindUserFromMatchTemplate(const QVTemplateData* matchTemplate, CQVDatabase* database,
                                               QVSearchMode mode, const QVMatchParams& params,
                                               QVFindUserResult* result, QVImageQuality* quality,
                                               QVTemplateTarget* update, QVMatcherPDCRecord* pdc) = 0;
    // Content and quality of a frame.
    virtual QVStatus GetImageQuality(const QVImageItem* item, IQVImageSegmenter* segmenter,
                                     QVImageQuality* quality) = 0;
    // Score thresholds of an FRR or a FAR limit, and the FAR and FRR of a
    // score, for images like `item` (may be null).
    virtual float FRRToScore(uint16_t frrLimit, const QVImageItem* item) = 0;
    virtual float FARToScore(uint16_t farLimit, const QVImageItem* item) = 0;
    virtual void ScoreToFARFRR(uint16_t score, uint16_t* far, uint16_t* frr, const QVImageItem* item) = 0;
};

// The fixed formats of each adapter, which hold whether or not its matcher
// is linked in.
struct QVMatcherConstants {
    uint16_t referenceTemplateSize;
    uint16_t smallReferenceTemplateSize;
    uint32_t referenceTemplateType;
    uint32_t matchTemplateType;
    uint16_t maxEnrollViews;  // M2: the default of its setting
    uint16_t minEnrollViews;
    uint32_t searchKinds;  // kind bits of the templates a search looks at (core/db_enumerator.h)
};
QVMatcherConstants QVGetMatcherConstants(QVMatcherKind kind);

// The choice of adapter. No adapter for an image of another geometry, or for
// a template type no adapter reads (the small Vask reference, 256, among
// them: it cannot be reduced again).
std::optional<QVMatcherKind> QVMatcherForImage(uint16_t width, uint16_t height, uint16_t resolutionDpi);
QVMatcherKind QVMatcherForChip(uint32_t chipRevision);
std::optional<QVMatcherKind> QVMatcherForMatchTemplate(uint32_t type);
std::optional<QVMatcherKind> QVMatcherForReferenceTemplate(uint32_t type);
