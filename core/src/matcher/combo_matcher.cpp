#include "core/matcher/combo_matcher.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "core/etrace.h"
#include "matcher/segment_quality.h"
#include "matcher/m2_composite.h"

namespace {

constexpr int32_t kComboQualityLo = 50;
constexpr int32_t kComboContentLo = 30;
constexpr int32_t kComboReplaceMargin = 20;

bool FoundCore(const IQVImageSegmenter* segmenter) {
    return segmenter && segmenter->CoreResult() != 0 && segmenter->CoreX() > 0 && segmenter->CoreY() > 0;
}

void SetTag(char16_t (&out)[kQVEnrollClassTagChars], const char16_t* tag) {
    std::fill(std::begin(out), std::end(out), u'\0');
    std::copy(tag, tag + std::char_traits<char16_t>::length(tag), out);
}

QVM2Image ComboImageOf(const QVImageItem& item) {
    return {static_cast<int16_t>(item.columns), static_cast<int16_t>(item.rows), item.resolutionDpi == 500,
            item.pixels};
}

}  // namespace

const char16_t* QVComboEnrollTag(int32_t coreClass, QVImageQuality quality) {
    if (coreClass == QV_NO_CORE) return u"NO_CORE_IMAGE";
    if (quality.quality > kComboQualityLo || quality.content > kComboContentLo) return u"GD_ENRL_IMAGE";
    return u"PR_ENRL_IMAGE";
}

bool QVComboReplacesFinal(QVImageQuality current, int32_t currentClass, uint16_t finalQuality, int32_t finalClass) {
    if (current.content <= kComboContentLo) return false;
    const int32_t a = finalQuality, b = current.quality;
    if (a + kComboReplaceMargin < b) return true;
    if (a - kComboReplaceMargin >= b) return false;
    return (currentClass == finalClass && a < b) || (currentClass == QV_CORE_OK && finalClass != QV_CORE_OK) ||
           (currentClass == QV_CORE_TOO_LOW && finalClass == QV_NO_CORE);
}

bool QVComboFinalIsGood(QVImageQuality final, int32_t finalClass) {
    return final.quality >= kComboQualityLo && final.content >= kComboContentLo && finalClass != QV_NO_CORE;
}

CQVComboMatcher::CQVComboMatcher(IQVComboLibrary& library)
    : CQVKindMatcher(QVMatcherKind::Combo), m_library(library) {}

QVStatus CQVComboMatcher::GetImageQuality(const QVImageItem* item, IQVImageSegmenter* segmenter,
                                          QVImageQuality* quality) {
    return QVSegmentImageQuality(item, segmenter, quality);
}

QVStatus CQVComboMatcher::GetSmallReferenceTemplate(const QVTemplateData* source, QVTemplateTarget* destination) {
    return CopyWholeTemplate(source, destination);
}

QVStatus CQVComboMatcher::CreateReferenceTemplate(const QVImageItem* item, IQVImageSegmenter* segmenter,
                                                  QVImageQuality* quality, QVTemplateTarget* out) {
    if (!item || !out || !out->descriptor.data) return QV_NULL_POINTER;
    QVTemplateData& made = out->descriptor;
    made.length = 0;
    made.goodTemplate = 0;
    if (!QVIsImageItemSound(item)) return QV_FUNCTION_FAILED;
    QVImageQuality measured{};
    GetImageQuality(item, segmenter, &measured);
    if (quality) *quality = measured;
    const uint32_t size = QVComboReferenceBytes(item->columns, item->rows);
    if (out->capacity < size) return QV_BUFFER_TOO_SMALL;

    const QVM2Image image = ComboImageOf(*item);
    {
        const std::lock_guard<std::mutex> locked(QVM2LibraryLock());
        m_library.Configure(image);
        if (m_library.WriteView(image, made.data, size) != 0) return QV_FUNCTION_FAILED;
    }
    made.type = QV_TEMPLATE_COMBO_REFERENCE;
    made.length = size;
    made.quality = measured.quality;
    made.goodTemplate = measured.quality > kComboQualityLo && measured.content > kComboContentLo &&
                        FoundCore(segmenter);
    return QV_OK;
}

QVStatus CQVComboMatcher::UpdateEnrollTemplate(const QVImageItem* item, QVImageItem* enrollImage,
                                               QVEnrollViewRecord* current, QVEnrollViewRecord* final,
                                               QVMatcherPDCRecord* pdc) {
    QVETraceFormat(QV_TRACE_MATCHER, QV_TRACE_INFO, "%s", "UpdateEnrollTemplate: Entering");
    if (pdc) pdc->state = 0;
    if (!item || !current || !final || !final->templateData.data) return QV_NULL_POINTER;
    if (!QVIsImageItemSound(item)) return QV_FUNCTION_FAILED;
    SetTag(current->classTag, QVComboEnrollTag(current->detail.coreClass, current->quality));
    QVTemplateData& reference = final->templateData;

    if (current->view == 0 ||
        QVComboReplacesFinal(current->quality, current->detail.coreClass, final->quality.quality,
                             final->detail.coreClass)) {
        const uint32_t size = QVComboReferenceBytes(item->columns, item->rows);
        if (final->templateCapacity < size) return QV_BUFFER_TOO_SMALL;
        // Written aside first, so that a view the library refuses leaves the
        // final template as it was.
        std::vector<uint8_t> view(size);
        const QVM2Image image = ComboImageOf(*item);
        {
            const std::lock_guard<std::mutex> locked(QVM2LibraryLock());
            m_library.Configure(image);
            if (m_library.WriteView(image, view.data(), view.size()) != 0) return QV_FUNCTION_FAILED;
        }
        std::memcpy(reference.data, view.data(), size);
        final->detail = current->detail;
        final->quality = current->quality;
        final->view = current->view;
        final->frame = current->frame;
        reference.type = QV_TEMPLATE_COMBO_REFERENCE;
        reference.length = size;
        reference.quality = final->quality.quality;
        if (enrollImage) *enrollImage = *item;
        std::copy(std::begin(current->classTag), std::end(current->classTag), final->classTag);
        QVETraceFormat(QV_TRACE_MATCHER, QV_TRACE_INFO, "UpdateEnrollTemplate: Replacing template view = %d frame = %d",
                       int(final->view), int(final->frame));
    }
    reference.goodTemplate = QVComboFinalIsGood(final->quality, final->detail.coreClass);
    if (reference.goodTemplate)
        QVETraceFormat(QV_TRACE_MATCHER, QV_TRACE_INFO, "%s", "UpdateEnrollTemplate: Good template acquired");
    return QV_OK;
}
