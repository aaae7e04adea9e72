#pragma once
// The M2 matcher adapter: CQVBaseMatcher over the composite templates of the
// orientation-field matcher library, for 128 x 128 images of 500 dpi.
//
// A reference template (type 267, at most 11000 bytes) holds several views
// of one finger linked by their alignments; it is made only by enrolment,
// one view per touch, and a search may add the probe as a new view. The
// library keeps its configuration in process-wide state and is not
// reentrant: every sequence of calls into it runs under one process-wide
// lock. It is reached through IQVM2Library, so that tests can put a
// recording fake in its place.
#include <cstddef>
#include <cstdint>

#include "core/matcher/matcher.h"
#include "core/ops/ops_parts.h"
#include "core/template/template_data.h"

// A composite template as the library holds it; only the library looks inside.
struct QVM2Composite;

// The image as the library takes it: 8-bit pixels, row by row, border 0.
struct QVM2Image {
    int16_t width;
    int16_t height;
    bool is500dpi;
    const uint8_t* pixels;
};

// The largest connected group of views: how many, and the area of their
// union in 4 x 4 blocks.
struct QVM2Region {
    int32_t segments;
    int32_t coverage;
};

// The library's entry points the adapter uses. Statuses are the library's:
// 0 for success, negative for failure.
class IQVM2Library {
public:
    virtual ~IQVM2Library() = default;
    // The configuration of the adapter's mode (1) for the image's geometry.
    virtual void Configure(const QVM2Image& image) = 0;
    // Null when out of memory (Create) or when the blob does not parse (Read).
    virtual QVM2Composite* Create(int16_t slots) = 0;
    virtual QVM2Composite* Read(const uint8_t* blob, std::size_t length) = 0;
    virtual void Free(QVM2Composite* t) = 0;
    virtual int32_t Write(const QVM2Composite* t, uint8_t* buffer, std::size_t capacity) = 0;
    // The stored length a written blob carries, 0 when it is none.
    virtual uint32_t StoredSize(const uint8_t* blob, std::size_t length) = 0;
    virtual int16_t Slots(const QVM2Composite* t) = 0;
    virtual int16_t UsedSlots(const QVM2Composite* t) = 0;
    // The slot of the view stored under the name, -1 none.
    virtual int16_t SlotNamed(const QVM2Composite* t, const char* name) = 0;
    virtual QVM2Region BestRegion(QVM2Composite* t) = 0;
    // One enrolment touch; `region` is the best region afterwards.
    virtual int32_t Enroll(const QVM2Image& image, const char* name, QVM2Composite* t, QVM2Region* region) = 0;
    // Matches the image; with `update` it may be added as a view (`added`).
    virtual int32_t Match(const QVM2Image& image, const char* name, bool update, QVM2Composite* t, int32_t* score,
                          QVM2Region* region, bool* added) = 0;
    // The probe's blob for pre-scoring: its size, and writing it.
    virtual int32_t ProbeBlobSize() = 0;
    virtual int32_t WriteProbeBlob(const QVM2Image& image, uint8_t* buffer, std::size_t length) = 0;
    // How much the probe's orientation field looks like the template's views.
    virtual int32_t Prescore(const uint8_t* probe, std::size_t length, const QVM2Composite* t,
                             int32_t* prescore) = 0;
};

// The library itself; one object for the process.
IQVM2Library& QVM2Library();

// The view slots a composite template can hold in its stored form.
inline constexpr uint16_t kQVM2MaxViewSlots = 6;

// The enrolment settings read from the registry when the adapter is built.
struct QVM2Settings {
    uint16_t viewSlots;       // NumGNodes, held to 1..6
    uint16_t minEnrollViews;  // CompMinEnrollView
    uint16_t maxEnrollViews;  // CompMaxEnrollView
};

// Whether an enrolment is complete after view `view` (counted from 0) left
// the best region `region` in a template of `slots` view slots, for images
// of width x height: from the minimum view on, either the good coverage
// (width * height / 8) is reached, or at the maximum view or with every slot
// in the region there is more than one view and the minimum coverage
// (width * height / 20).
bool QVM2EnrollComplete(uint32_t view, QVM2Region region, int16_t slots, int32_t width, int32_t height,
                        const QVM2Settings& settings);

// The adapter. It starts from what every adapter of a kind does alike
// (CQVKindMatcher): the M2 constants, the match templates (type 20) and the search
// from one, and the conversions of the M2 score table.
class CQVM2Matcher final : public CQVKindMatcher {
public:
    // Reads NumGNodes (default 5), CompMinEnrollView (4) and
    // CompMaxEnrollView (7), writing back those that are missing. A
    // NumGNodes above 6 is taken as 6, and a trace says so; the registry
    // keeps its value. The library outlives the adapter.
    explicit CQVM2Matcher(IQVM2Library& library = QVM2Library());

    uint16_t GetMaxEnrollViews() override { return m_settings.maxEnrollViews; }
    uint16_t GetMinEnrollViews() override { return m_settings.minEnrollViews; }
    // Adds the frame as a view of the template in the final record (a new
    // template at view 0) and writes the template back there; the final
    // good flag and quality follow the best region (QVM2EnrollComplete,
    // coverage * 100 / good coverage). The final record's view, frame,
    // detail and quality pair are left as they are.
    QVStatus UpdateEnrollTemplate(const QVImageItem* item, QVImageItem* enrollImage, QVEnrollViewRecord* current,
                                  QVEnrollViewRecord* final, QVMatcherPDCRecord* pdc) override;
    // A plain copy of data, type and length.
    QVStatus GetSmallReferenceTemplate(const QVTemplateData* source, QVTemplateTarget* destination) override;
    // A composite template cannot be made from one image: the quality pair,
    // an empty descriptor and QV_FUNCTION_FAILED.
    QVStatus CreateReferenceTemplate(const QVImageItem* item, IQVImageSegmenter* segmenter, QVImageQuality* quality,
                                     QVTemplateTarget* out) override;
    // Matches the image against the database's M2 templates in the common
    // search frame, in the order of their pre-scores, up to the first that
    // reaches the early-stop score. With `update` a candidate may take the
    // probe as a new view: `update` then receives the grown template of the
    // best candidate when the search matched; the search stores nothing, the
    // operations manager stores it for the matched user and finger once the
    // match stands (a spoof check may still turn it down). Other grown
    // templates are dropped.
    QVStatus FindUserFromImage(const QVImageItem* item, IQVImageSegmenter* segmenter, CQVDatabase* database,
                               QVSearchMode mode, const QVMatchParams& params, QVFindUserResult* result,
                               QVImageQuality* quality, QVTemplateTarget* update, QVMatcherPDCRecord* pdc) override;
    // From the segmentation of the image.
    QVStatus GetImageQuality(const QVImageItem* item, IQVImageSegmenter* segmenter, QVImageQuality* quality) override;

    // Matches the image against one stored template. With `update` a grown
    // template is written into it (length 0 when the probe was not added).
    QVStatus MatchImageToTemplate(const QVImageItem& item, const uint8_t* data, uint32_t length, int32_t* score,
                                  QVTemplateTarget* update, QVMatcherPDCRecord* pdc);

    const QVM2Settings& Settings() const { return m_settings; }
    // The threshold of the last search.
    uint16_t Threshold() const { return m_threshold; }

private:
    IQVM2Library& m_library;
    QVM2Settings m_settings;
    uint16_t m_threshold = 0;
};
