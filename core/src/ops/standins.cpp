#include "core/ops/ops_parts.h"

#include <cstring>
#include <new>

#include "matcher/match_template.h"
#include "core/pdc/pdc.h"
#include "matcher/score_table.h"
#include "plat/clock.h"

namespace {

class CQVUnavailableDatabase final : public IQVDatabase {
public:
    QVStatus QVOpen(const char16_t*, uint16_t, uint32_t, const uint8_t*, uint32_t) override {
        return QV_NOT_AVAILABLE;
    }
    QVStatus QVClose() override { return QV_NOT_AVAILABLE; }
    bool QVHasChanged() override { return false; }
};

class CQVUnavailableEnvelope final : public IQVRecordEnvelope {
public:
    uint32_t QVGetEnvelopeSize(uint32_t) override { return 0; }
    QVStatus QVSeal(const uint8_t*, uint32_t, uint8_t*, uint32_t, uint32_t* written) override {
        if (written) *written = 0;
        return QV_NOT_AVAILABLE;
    }
    QVStatus QVOpenEnvelope(const uint8_t*, uint32_t, uint8_t*, uint32_t, uint32_t* written) override {
        if (written) *written = 0;
        return QV_NOT_AVAILABLE;
    }
};

}  // namespace

uint16_t CQVKindMatcher::GetMatchTemplateSize(const QVImageItem* item) { return QVGetMatchTemplateLength(item); }

QVStatus CQVKindMatcher::UpdateEnrollTemplate(const QVImageItem*, QVImageItem*, QVEnrollViewRecord*,
                                                 QVEnrollViewRecord*, QVMatcherPDCRecord* pdc) {
    if (pdc) pdc->state = 0;
    return QV_NOT_AVAILABLE;
}

QVStatus CQVKindMatcher::CopyWholeTemplate(const QVTemplateData* source, QVTemplateTarget* destination) {
    if (!source || !destination || !source->data || !destination->descriptor.data) return QV_NULL_POINTER;
    QVTemplateData& small = destination->descriptor;
    small.length = 0;
    if (destination->capacity < source->length) return QV_BUFFER_TOO_SMALL;
    std::memcpy(small.data, source->data, source->length);
    small.type = source->type;
    small.length = source->length;
    return QV_OK;
}

QVStatus CQVKindMatcher::GetSmallReferenceTemplate(const QVTemplateData*, QVTemplateTarget* destination) {
    if (destination) destination->descriptor.length = 0;
    return QV_NOT_AVAILABLE;
}

QVStatus CQVKindMatcher::CreateReferenceTemplate(const QVImageItem*, IQVImageSegmenter*, QVImageQuality* quality,
                                                    QVTemplateTarget* out) {
    if (quality) *quality = {};
    if (out) out->descriptor.length = 0;
    return QV_NOT_AVAILABLE;
}

QVStatus CQVKindMatcher::CreateMatchTemplate(const QVImageItem* item, QVTemplateTarget* out) {
    return QVPackMatchTemplate(item, m_constants.matchTemplateType, out);
}

QVStatus CQVKindMatcher::FindUserFromImage(const QVImageItem*, IQVImageSegmenter*, CQVDatabase*, QVSearchMode,
                                              const QVMatchParams&, QVFindUserResult*, QVImageQuality* quality,
                                              QVTemplateTarget* update, QVMatcherPDCRecord* pdc) {
    if (quality) *quality = {};
    if (update) update->descriptor.length = 0;
    if (pdc) pdc->state = 0;
    return QV_NOT_AVAILABLE;
}

QVStatus CQVKindMatcher::FindUserFromMatchTemplate(const QVTemplateData* matchTemplate, CQVDatabase* database,
                                                      QVSearchMode mode, const QVMatchParams& params,
                                                      QVFindUserResult* result, QVImageQuality* quality,
                                                      QVTemplateTarget* update, QVMatcherPDCRecord* pdc) {
    auto item = std::unique_ptr<QVImageItem>(new (std::nothrow) QVImageItem);
    if (!item) return QV_OUT_OF_MEMORY;
    if (const QVStatus status = QVUnpackMatchTemplate(matchTemplate, item.get()); status != QV_OK) return status;
    return FindUserFromImage(item.get(), nullptr, database, mode, params, result, quality, update, pdc);
}

QVStatus CQVKindMatcher::GetImageQuality(const QVImageItem*, IQVImageSegmenter*, QVImageQuality* quality) {
    if (quality) *quality = {};
    return QV_NOT_AVAILABLE;
}

float CQVKindMatcher::FRRToScore(uint16_t frrLimit, const QVImageItem*) {
    return QVFRRToScore(QVGetScoreTable(m_kind), frrLimit);
}

float CQVKindMatcher::FARToScore(uint16_t farLimit, const QVImageItem*) {
    return QVFARToScore(QVGetScoreTable(m_kind), farLimit);
}

void CQVKindMatcher::ScoreToFARFRR(uint16_t score, uint16_t* far, uint16_t* frr, const QVImageItem*) {
    QVScoreToFARFRR(QVGetScoreTable(m_kind), score, far, frr);
}

QVStandInOpsParts::QVStandInOpsParts() : m_clock(&plat::currentClock()) {}

std::unique_ptr<CQVBaseMatcher> QVStandInOpsParts::QVCreateMatcher(QVMatcherKind kind) {
    return std::make_unique<CQVKindMatcher>(kind);
}

std::unique_ptr<IQVDatabase> QVStandInOpsParts::QVCreateDatabase(bool) {
    return std::make_unique<CQVUnavailableDatabase>();
}

std::unique_ptr<IQVRecordEnvelope> QVStandInOpsParts::QVCreateEnvelope(CQVKrypto*) {
    return std::make_unique<CQVUnavailableEnvelope>();
}

// The data collection is the real one: it needs nothing but the key object.
std::unique_ptr<CQVBasePDC> QVStandInOpsParts::QVCreatePDC(CQVKrypto* krypto) {
    return std::make_unique<CQVOSPDC>(krypto);
}

std::unique_ptr<IQVImageSegmenter> QVStandInOpsParts::QVCreateSegmenter(QVImageItem&) { return nullptr; }
