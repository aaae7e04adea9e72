#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "core/matcher/vask_matcher.h"

QVStatus CQVVaskMatcher::UpdateEnrollTemplate(const QVImageItem* item, QVImageItem* enrollImage,
                                              QVEnrollViewRecord* current, QVEnrollViewRecord* final,
                                              QVMatcherPDCRecord* pdc) {
    if (!item || !current || !final) return QV_NULL_POINTER;
    if (pdc) pdc->state = 0;
    QVTemplateData& made = current->templateData;
    made.length = 0;
    if (!made.data || !final->templateData.data) return QV_NULL_POINTER;
    if (current->templateCapacity < kQVVaskFullTemplateBytes || final->templateCapacity < kQVVaskFullTemplateBytes)
        return QV_BUFFER_TOO_SMALL;

    float q = 0, s = 0;
    const QVStatus extracted = Extract(*item, made.data, q, s);
    current->quality = QVVaskImageQuality(q, s);
    const char16_t* tag = QVVaskEnrollTag(current->detail.coreClass, current->quality, m_enrollQualityLo);
    std::fill(std::begin(current->classTag), std::end(current->classTag), u'\0');
    std::copy(tag, tag + std::char_traits<char16_t>::length(tag), current->classTag);

    if (extracted != QV_OK) return extracted;
    made.type = QV_TEMPLATE_VASK_FULL_REFERENCE;
    made.length = kQVVaskFullTemplateBytes;
    if (!QVVaskReplacesFinal(current->view, current->quality, current->detail.coreClass, final->quality.quality,
                             final->detail.coreClass))
        return extracted;

    final->detail = current->detail;
    final->quality = current->quality;
    final->view = current->view;
    final->frame = current->frame;
    final->templateData.type = made.type;
    final->templateData.length = made.length;
    final->templateData.quality = final->quality.quality;
    std::memcpy(final->templateData.data, made.data, kQVVaskFullTemplateBytes);
    if (enrollImage) std::memcpy(enrollImage, item, sizeof(QVImageItem));
    std::copy(std::begin(current->classTag), std::end(current->classTag), final->classTag);
    if (m_enrollQualityLo < final->quality.quality) final->templateData.goodTemplate = 1;
    return QV_OK;
}
