#include "table_matcher.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/envelope/record_envelope.h"
#include "matcher/score_table.h"
#include "matcher/search_frame.h"
#include "core/template/template_blob.h"

namespace matchertest {

namespace {

struct TemplateHead {
    uint32_t magic;
    uint32_t finger;
    uint32_t views;
};

bool readHead(const uint8_t* data, uint32_t length, TemplateHead& head) {
    if (!data || length < sizeof(TemplateHead)) return false;
    std::memcpy(&head, data, sizeof head);
    return head.magic == kTableTemplateMagic;
}

QVStatus writeTemplate(QVMatcherKind kind, uint8_t finger, uint32_t views, QVTemplateTarget* out) {
    if (!out || !out->descriptor.data) return QV_NULL_POINTER;
    const std::vector<uint8_t> bytes = referenceTemplate(kind, finger, views);
    if (out->capacity < bytes.size()) {
        out->descriptor.length = 0;
        return QV_BUFFER_TOO_SMALL;
    }
    std::memcpy(out->descriptor.data, bytes.data(), bytes.size());
    out->descriptor.type = QVGetMatcherConstants(kind).referenceTemplateType;
    out->descriptor.length = static_cast<uint32_t>(bytes.size());
    return QV_OK;
}

}  // namespace

QVImageItem* fingerImage(uint8_t finger, uint16_t columns, uint16_t rows, uint16_t dpi, uint32_t frameNumber) {
    auto* item = static_cast<QVImageItem*>(std::calloc(1, sizeof(QVImageItem)));
    if (!item) return nullptr;
    item->pixelOffset = kQVImagePixelOffset;
    item->columns = columns;
    item->rows = rows;
    item->resolutionDpi = dpi;
    item->stabilityCode = 16;
    item->frameNumber = frameNumber;
    std::memset(item->pixels, 0x80, std::size_t{columns} * rows);
    item->pixels[0] = static_cast<uint8_t>((finger & 0x0F) << 4);
    item->pixels[1] = static_cast<uint8_t>(finger & 0xF0);
    return item;
}

uint8_t fingerOf(const QVImageItem& item) {
    return static_cast<uint8_t>(item.pixels[0] >> 4 | (item.pixels[1] & 0xF0));
}

std::vector<uint8_t> referenceTemplate(QVMatcherKind kind, uint8_t finger, uint32_t views) {
    std::vector<uint8_t> bytes(QVGetMatcherConstants(kind).referenceTemplateSize);
    const TemplateHead head{kTableTemplateMagic, finger, views};
    std::memcpy(bytes.data(), &head, sizeof head);
    return bytes;
}

std::vector<uint8_t> sealedTemplate(uint16_t type, const std::vector<uint8_t>& bytes) {
    CQVTemplateBlob container;
    container.QVAllocate(static_cast<uint32_t>(bytes.size()), 1);
    if (container.QVAppendItem(static_cast<uint32_t>(bytes.size()), type, bytes.data()) != QV_OK) return {};
    CQVRecordEnvelope envelope(nullptr);
    std::vector<uint8_t> sealed(CQVRecordEnvelope::QVGetWrappedSize(container.QVGetUsedLength()));
    uint32_t written = 0;
    if (envelope.QVWrapRecord(sealed.data(), static_cast<uint32_t>(sealed.size()), container.QVGetBuffer(),
                              container.QVGetUsedLength(), &written) != QV_OK)
        return {};
    sealed.resize(written);
    return sealed;
}

QVStatus TableMatcher::GetImageQuality(const QVImageItem* item, IQVImageSegmenter*, QVImageQuality* out) {
    ++qualityCalls;
    if (!item || !out) return QV_NULL_POINTER;
    const auto found = quality.find(item->frameNumber);
    *out = found == quality.end() ? defaultQuality : found->second;
    return QV_OK;
}

QVStatus TableMatcher::CreateReferenceTemplate(const QVImageItem* item, IQVImageSegmenter* segmenter,
                                               QVImageQuality* pair, QVTemplateTarget* out) {
    if (!item || !pair || !out) return QV_NULL_POINTER;
    GetImageQuality(item, segmenter, pair);
    const QVStatus status = writeTemplate(Kind(), fingerOf(*item), 1, out);
    if (status == QV_OK) {
        out->descriptor.quality = pair->quality;
        out->descriptor.goodTemplate = goodViews <= 1;
    }
    return status;
}

QVStatus TableMatcher::GetSmallReferenceTemplate(const QVTemplateData* source, QVTemplateTarget* destination) {
    if (!source || !source->data || !destination || !destination->descriptor.data) return QV_NULL_POINTER;
    const bool vask = Kind() == QVMatcherKind::Vask;
    const uint32_t length = vask ? GetSmallReferenceTemplateSize() : source->length;
    if (source->length < length) return QV_FUNCTION_FAILED;
    if (destination->capacity < length) {
        destination->descriptor.length = 0;
        return QV_BUFFER_TOO_SMALL;
    }
    std::memcpy(destination->descriptor.data, source->data, length);
    if (vask) destination->descriptor.data[13] = 2;
    destination->descriptor.type = vask ? uint32_t{QV_TEMPLATE_VASK_SMALL_REFERENCE} : source->type;
    destination->descriptor.length = length;
    return QV_OK;
}

QVStatus TableMatcher::UpdateEnrollTemplate(const QVImageItem* item, QVImageItem* enrollImage,
                                            QVEnrollViewRecord* current, QVEnrollViewRecord* final,
                                            QVMatcherPDCRecord* pdc) {
    if (!item || !current || !final) return QV_NULL_POINTER;
    if (pdc) pdc->state = 0;
    TemplateHead head{};
    const bool sameFinger = readHead(final->templateData.data, final->templateData.length, head) &&
                            head.finger == fingerOf(*item);
    const uint32_t views = sameFinger ? head.views + 1 : 1;
    QVTemplateTarget target{final->templateData, final->templateCapacity};
    if (const QVStatus status = writeTemplate(Kind(), fingerOf(*item), views, &target); status != QV_OK) return status;
    final->templateData = target.descriptor;
    final->templateData.goodTemplate = views >= goodViews;
    final->templateData.quality = current->quality.quality;
    final->view = current->view;
    final->frame = current->frame;
    final->detail = current->detail;
    final->quality = current->quality;
    if (enrollImage) std::memcpy(enrollImage, item, sizeof(QVImageItem));
    if (pdc && reportViews) *pdc = grownRecord;
    return QV_OK;
}

QVStatus TableMatcher::FindUserFromImage(const QVImageItem* item, IQVImageSegmenter* segmenter, CQVDatabase* database,
                                         QVSearchMode mode, const QVMatchParams& params, QVFindUserResult* result,
                                         QVImageQuality* pair, QVTemplateTarget* update, QVMatcherPDCRecord* pdc) {
    if (!item || !result) return QV_NULL_POINTER;
    if (pair) GetImageQuality(item, segmenter, pair);
    if (update) update->descriptor.length = 0;
    if (pdc) pdc->state = 0;
    const uint8_t probe = fingerOf(*item);
    const uint16_t earlyStop = QVScoreThreshold(FARToScore(0, item));
    return QVSearchDatabase(*this, item, database, mode, params, result,
                            [&](const QVSearchCandidates& candidates, QVSearchBest& best) {
                                uint32_t i = 0;
                                while (i < candidates.count && !(best.found && best.score >= earlyStop)) {
                                    uint32_t length = 0;
                                    const uint8_t* data = candidates.listing.QVGetTemplateData(i, nullptr, &length);
                                    TemplateHead head{};
                                    const bool same = readHead(data, length, head) && head.finger == probe;
                                    const uint16_t score = same ? sameScore : otherScore;
                                    if (!best.found || score > best.score) best = {true, i, score};
                                    if (same && growOnMatch && update) {
                                        writeTemplate(Kind(), probe, head.views + 1, update);
                                        if (pdc) *pdc = grownRecord;
                                    }
                                    ++i;
                                }
                                matched.push_back(i);
                                return QV_OK;
                            });
}

}  // namespace matchertest
