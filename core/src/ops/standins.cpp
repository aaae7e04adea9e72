#include "core/ops_parts.h"
#include "core/pdc.h"
#include "plat/clock.h"

namespace {

class CQVUnavailableMatcher final : public CQVBaseMatcher {
public:
    explicit CQVUnavailableMatcher(QVMatcherKind kind) : m_kind(kind), m_constants(QVGetMatcherConstants(kind)) {}
    QVMatcherKind Kind() const override { return m_kind; }
    uint16_t GetReferenceTemplateSize() override { return m_constants.referenceTemplateSize; }
    uint16_t GetSmallReferenceTemplateSize() override { return m_constants.smallReferenceTemplateSize; }
    uint32_t GetReferenceTemplateType() override { return m_constants.referenceTemplateType; }
    uint16_t GetMaxEnrollViews() override { return m_constants.maxEnrollViews; }
    uint16_t GetMinEnrollViews() override { return m_constants.minEnrollViews; }
    QVStatus GetImageQuality(const QVImageItem*, IQVImageSegmenter*, QVImageQuality* quality) override {
        if (quality) *quality = {};
        return QV_NOT_AVAILABLE;
    }

private:
    QVMatcherKind m_kind;
    QVMatcherConstants m_constants;
};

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

QVMatcherConstants QVGetMatcherConstants(QVMatcherKind kind) {
    switch (kind) {
        case QVMatcherKind::M2: return {11000, 11000, 267, 20, 7, 4};
        case QVMatcherKind::Vask: return {2352, 348, 257, 0, 2, 2};
        case QVMatcherKind::Combo: return {1000, 1000, 300, 50, 2, 2};
    }
    return {};
}

QVStandInOpsParts::QVStandInOpsParts() : m_clock(&plat::currentClock()) {}

std::unique_ptr<CQVBaseMatcher> QVStandInOpsParts::QVCreateMatcher(QVMatcherKind kind) {
    return std::make_unique<CQVUnavailableMatcher>(kind);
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
