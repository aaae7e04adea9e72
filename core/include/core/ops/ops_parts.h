#pragma once
// The objects the operations manager builds and works with: the matcher
// adapters, the two databases, the record envelope, the data-collection
// object and the image segmenter, plus the clock it measures time with.
//
// The manager makes them through a QVOpsPartsFactory when it is constructed
// and calls them only from its own thread. Until a real implementation of
// one of them is linked in, the stand-in of QVStandInOpsParts takes its
// place: it answers every operation that needs the missing part with
// QV_NOT_AVAILABLE, so that a request that needs it fails plainly instead of
// pretending.
#include <cstdint>
#include <memory>

#include "core/api_records.h"
#include "core/imageitem/image_item.h"
#include "core/matcher/matcher.h"
#include "core/ops_records.h"
#include "core/status.h"

class CQVDatabase;
class CQVKrypto;

namespace plat {
class Clock;
}

// A fingerprint database as the operations manager holds it: the main one
// (file-backed, opened by the client) and the verify one (memory-only).
class IQVDatabase {
public:
    virtual ~IQVDatabase() = default;
    // Access mode 1 shared or 2 exclusive; `extraBytes` of heap beyond the
    // default; the authentication data counts only when its length is non-zero.
    virtual QVStatus QVOpen(const char16_t* path, uint16_t accessMode, uint32_t extraBytes, const uint8_t* auth,
                            uint32_t authLength) = 0;
    virtual QVStatus QVClose() = 0;
    // True once for each change that another process made since the last call.
    virtual bool QVHasChanged() = 0;
    // The records the requests and the matchers work on; null for a
    // database that has none (a stand-in), whose requests then fail.
    virtual CQVDatabase* QVRecords() { return nullptr; }
};

// Seals records into envelopes for export and opens them again.
class IQVRecordEnvelope {
public:
    virtual ~IQVRecordEnvelope() = default;
    // Bytes an envelope of a `length`-byte record takes; 0 when none can.
    virtual uint32_t QVGetEnvelopeSize(uint32_t length) = 0;
    virtual QVStatus QVSeal(const uint8_t* record, uint32_t length, uint8_t* out, uint32_t outSize,
                            uint32_t* written) = 0;
    virtual QVStatus QVOpenEnvelope(const uint8_t* envelope, uint32_t length, uint8_t* out, uint32_t outSize,
                                    uint32_t* written) = 0;
};

// Data collection: text logs and blob files of the transactions.
class IQVImageSegmenter;
struct QVPDCCore;

class CQVBasePDC {
public:
    virtual ~CQVBasePDC() = default;
    virtual void QVSetPDCParams(const QVPDCParams& params) = 0;
    // The transaction id (12 digits) that names a transaction in every log:
    // the last one for `makeNew` false, else a new one.
    virtual const char* QVGetTID(bool makeNew) = 0;
    // One analysed frame for the image-info and AGC logs (and the image blob
    // file), when the data-collection level asks for it. `result` is the
    // frame's class tag; `segmenter` may be null.
    virtual void QVLogImageInfo(const QVImageItem& item, uint16_t view, uint16_t frame,
                                const IQVImageSegmenter* segmenter, const char* operation, const char16_t* result,
                                const QVImageQuality& quality, const QVPDCCore& core) = 0;
    virtual QVStatus QVPurgePDCData(uintptr_t what) = 0;
    // Builds the combined upload file in `directory` (8-bit, NUL-terminated).
    virtual QVStatus QVCreateFullBlobFile(const char* directory) = 0;
    // Takes a confirm record the client sent back; it frees the record
    // (std::free) in every case.
    virtual void QVConfirmResults(QVPDCConfirmRecord* record) = 0;
};

// The contact-area analysis of one frame.
class IQVImageSegmenter {
public:
    virtual ~IQVImageSegmenter() = default;
    // Core position in pixels; 0 or less when none was found.
    virtual int32_t CoreX() const = 0;
    virtual int32_t CoreY() const = 0;
    virtual int16_t CoreResult() const = 0;
    virtual int16_t BackgroundPercent() const = 0;
    virtual int16_t BackgroundPercentCopy() const = 0;
    virtual int16_t Coverage() const = 0;
    // One byte per 4 x 4 block, non-zero inside the finger.
    virtual const uint8_t* ForegroundMap() const = 0;
    // Sets the pixels outside the finger to white; the item must be the
    // one that was analysed.
    virtual void WhitenOutsideFinger(QVImageItem& item) const = 0;
};

class QVOpsPartsFactory {
public:
    virtual ~QVOpsPartsFactory() = default;
    // The clock of the manager's tick counts and sleeps; it outlives the manager.
    virtual plat::Clock& QVClock() = 0;
    virtual std::unique_ptr<CQVBaseMatcher> QVCreateMatcher(QVMatcherKind kind) = 0;
    virtual std::unique_ptr<IQVDatabase> QVCreateDatabase(bool memoryOnly) = 0;
    // The key object is the manager's and outlives what is made with it.
    virtual std::unique_ptr<IQVRecordEnvelope> QVCreateEnvelope(CQVKrypto* krypto) = 0;
    virtual std::unique_ptr<CQVBasePDC> QVCreatePDC(CQVKrypto* krypto) = 0;
    // Null when no segmentation is available. The segmenter writes its
    // grade into the item.
    virtual std::unique_ptr<IQVImageSegmenter> QVCreateSegmenter(QVImageItem& item) = 0;
};

// What every adapter of a kind does alike: its kind's constants, the match
// templates, the search from a match template through FindUserFromImage and
// the score conversions of its kind's table. The adapters derive from it;
// on its own, the adapter of a kind whose matcher is not linked in, it
// answers everything a matcher would compute with QV_NOT_AVAILABLE. Test
// doubles start from it too.
class CQVKindMatcher : public CQVBaseMatcher {
public:
    explicit CQVKindMatcher(QVMatcherKind kind) : m_kind(kind), m_constants(QVGetMatcherConstants(kind)) {}
    QVMatcherKind Kind() const override { return m_kind; }
    uint16_t GetReferenceTemplateSize() override { return m_constants.referenceTemplateSize; }
    uint16_t GetSmallReferenceTemplateSize() override { return m_constants.smallReferenceTemplateSize; }
    uint32_t GetReferenceTemplateType() override { return m_constants.referenceTemplateType; }
    uint16_t GetMatchTemplateSize(const QVImageItem* item) override;
    uint16_t GetMaxEnrollViews() override { return m_constants.maxEnrollViews; }
    uint16_t GetMinEnrollViews() override { return m_constants.minEnrollViews; }
    QVStatus UpdateEnrollTemplate(const QVImageItem* item, QVImageItem* enrollImage, QVEnrollViewRecord* current,
                                  QVEnrollViewRecord* final, QVMatcherPDCRecord* pdc) override;
    QVStatus GetSmallReferenceTemplate(const QVTemplateData* source, QVTemplateTarget* destination) override;
    QVStatus CreateReferenceTemplate(const QVImageItem* item, IQVImageSegmenter* segmenter, QVImageQuality* quality,
                                     QVTemplateTarget* out) override;
    QVStatus CreateMatchTemplate(const QVImageItem* item, QVTemplateTarget* out) override;
    QVStatus FindUserFromImage(const QVImageItem* item, IQVImageSegmenter* segmenter, CQVDatabase* database,
                               QVSearchMode mode, const QVMatchParams& params, QVFindUserResult* result,
                               QVImageQuality* quality, QVTemplateTarget* update, QVMatcherPDCRecord* pdc) override;
    QVStatus FindUserFromMatchTemplate(const QVTemplateData* matchTemplate, CQVDatabase* database, QVSearchMode mode,
                                       const QVMatchParams& params, QVFindUserResult* result, QVImageQuality* quality,
                                       QVTemplateTarget* update, QVMatcherPDCRecord* pdc) override;
    QVStatus GetImageQuality(const QVImageItem* item, IQVImageSegmenter* segmenter, QVImageQuality* quality) override;
    float FRRToScore(uint16_t frrLimit, const QVImageItem* item) override;
    float FARToScore(uint16_t farLimit, const QVImageItem* item) override;
    void ScoreToFARFRR(uint16_t score, uint16_t* far, uint16_t* frr, const QVImageItem* item) override;

protected:
    // The small form of a kind whose reference template has none: the
    // template itself, copied whole.
    static QVStatus CopyWholeTemplate(const QVTemplateData* source, QVTemplateTarget* destination);

private:
    QVMatcherKind m_kind;
    QVMatcherConstants m_constants;
};

// The stand-ins, on the process's clock (plat::currentClock() when made).
class QVStandInOpsParts : public QVOpsPartsFactory {
public:
    QVStandInOpsParts();
    plat::Clock& QVClock() override { return *m_clock; }
    std::unique_ptr<CQVBaseMatcher> QVCreateMatcher(QVMatcherKind kind) override;
    std::unique_ptr<IQVDatabase> QVCreateDatabase(bool memoryOnly) override;
    std::unique_ptr<IQVRecordEnvelope> QVCreateEnvelope(CQVKrypto* krypto) override;
    std::unique_ptr<CQVBasePDC> QVCreatePDC(CQVKrypto* krypto) override;
    std::unique_ptr<IQVImageSegmenter> QVCreateSegmenter(QVImageItem& item) override;

private:
    plat::Clock* m_clock;
};
