#pragma once
// The Combo matcher adapter: CQVBaseMatcher over single-view templates of
// the orientation-field matcher library. A reference template (type 300) is
// the features of one view: its block orientation map and its landmarks. A
// search ranks the stored views by how much their orientation histograms
// look like the probe's, then matches the probe against them in that order.
//
// No sensor's images are given to this adapter; it serves the templates of
// types 50 and 300 that clients made with it. It uses the library the M2
// adapter uses, whose configuration is the process's, under the same lock.
// The probe's orientation map is the one the library takes from the image
// itself: the segmenter keeps no orientation map, only the foreground map
// and the core, of which the adapter uses the core.
#include <cstddef>
#include <cstdint>

#include "core/matcher/m2_matcher.h"
#include "core/matcher/matcher.h"
#include "core/ops/ops_parts.h"

// The orientation field of a probe as the library holds it.
struct QVComboField;

// The library's entry points the adapter uses (images in the form the M2
// adapter hands them). Statuses are the library's: 0 for success, negative
// for failure.
class IQVComboLibrary {
public:
    virtual ~IQVComboLibrary() = default;
    // The configuration of the adapter's mode (1) for the image's geometry.
    virtual void Configure(const QVM2Image& image) = 0;
    // The view's features of the image (a blob of QVComboReferenceBytes).
    virtual int32_t WriteView(const QVM2Image& image, uint8_t* buffer, std::size_t length) = 0;
    // The field of the image's orientation map; null when it cannot be made.
    virtual QVComboField* ProbeField(const QVM2Image& image) = 0;
    virtual void Free(QVComboField* field) = 0;
    // How much the orientation histogram of a stored view looks like the
    // probe's.
    virtual int32_t Prescore(QVComboField* probe, const uint8_t* view, std::size_t length, int32_t* prescore) = 0;
    // The total score of the image against a stored view.
    virtual int32_t Match(const QVM2Image& image, const uint8_t* view, std::size_t length, int32_t* score) = 0;
};

// The library itself; one object for the process.
IQVComboLibrary& QVComboLibrary();

// Bytes of the reference template of a width x height image: 2 bytes of map
// size, a byte per 4 x 4 block and the 340-byte landmark block (1366 for
// 128 x 128). This is the adapter's reported reference size too.
constexpr uint32_t QVComboReferenceBytes(uint32_t width, uint32_t height) {
    return (height / 4) * (width / 4) + 342;
}

// The enrolment's rules on quality pairs and core classes. The tag takes
// quality above 50 or content above 30 as good. A later view replaces the
// final one only with content above 30 and, with a the final quality and b
// the current one: when a + 20 < b; never when b <= a - 20; otherwise when
// it is better with the same core class, or brings a core (class 0) to a
// final without one, or a low core (class 1) to a final with none (-1). The
// final template is good from quality 50 and content 30 with any core class
// but -1.
const char16_t* QVComboEnrollTag(int32_t coreClass, QVImageQuality quality);
bool QVComboReplacesFinal(QVImageQuality current, int32_t currentClass, uint16_t finalQuality, int32_t finalClass);
bool QVComboFinalIsGood(QVImageQuality final, int32_t finalClass);

class CQVComboMatcher final : public CQVKindMatcher {
public:
    // The library outlives the adapter.
    explicit CQVComboMatcher(IQVComboLibrary& library = QVComboLibrary());

    // Keeps the best view's features as the final template: view 0 always,
    // a later view when QVComboReplacesFinal; the final good flag follows
    // QVComboFinalIsGood. A template that cannot be written leaves the
    // final record as it was.
    QVStatus UpdateEnrollTemplate(const QVImageItem* item, QVImageItem* enrollImage, QVEnrollViewRecord* current,
                                  QVEnrollViewRecord* final, QVMatcherPDCRecord* pdc) override;
    // A plain copy of data, type and length.
    QVStatus GetSmallReferenceTemplate(const QVTemplateData* source, QVTemplateTarget* destination) override;
    // The view's features of one image; good with quality above 50, content
    // above 30 and a core the segmenter found.
    QVStatus CreateReferenceTemplate(const QVImageItem* item, IQVImageSegmenter* segmenter, QVImageQuality* quality,
                                     QVTemplateTarget* out) override;
    // Matches the image against the database's Combo templates in the common
    // search frame, in the order of their pre-scores, up to the first that
    // reaches the early-stop score. Nothing grows: `update` stays empty.
    QVStatus FindUserFromImage(const QVImageItem* item, IQVImageSegmenter* segmenter, CQVDatabase* database,
                               QVSearchMode mode, const QVMatchParams& params, QVFindUserResult* result,
                               QVImageQuality* quality, QVTemplateTarget* update, QVMatcherPDCRecord* pdc) override;
    // From the segmentation of the image.
    QVStatus GetImageQuality(const QVImageItem* item, IQVImageSegmenter* segmenter, QVImageQuality* quality) override;

    // The threshold of the last search.
    uint16_t Threshold() const { return m_threshold; }

private:
    IQVComboLibrary& m_library;
    uint16_t m_threshold = 0;
};
