#include "core/matcher/m2_matcher.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "core/etrace.h"
#include "core/ops/opsmgr.h"
#include "core/registry/registry_key.h"
#include "matcher/segment_quality.h"
#include "matcher/m2_composite.h"

std::mutex& QVM2LibraryLock() {
    static std::mutex lock;
    return lock;
}

namespace {

constexpr uint32_t kDefaultViewSlots = 5;
constexpr uint32_t kDefaultMinEnrollViews = 4;
constexpr uint32_t kDefaultMaxEnrollViews = 7;
constexpr int32_t kFullCoverage = 2048;

QVM2Image ImageOf(const QVImageItem& item) {
    return {static_cast<int16_t>(item.columns), static_cast<int16_t>(item.rows), item.resolutionDpi == 500,
            item.pixels};
}

// The data-collection name of the image, or none; always terminated.
struct ViewName {
    explicit ViewName(const QVMatcherPDCRecord* pdc) {
        if (pdc) std::memcpy(text, pdc->imageName, sizeof text - 1);
    }
    char text[kQVMatcherImageNameChars] = {};
};

void ReportView(IQVM2Library& library, QVM2Composite* t, const ViewName& name, int16_t usedBefore,
                QVM2Region region, QVMatcherPDCRecord* pdc) {
    if (!pdc) return;
    pdc->state = 1;
    pdc->addedView = -1;
    pdc->replacedView = -1;
    pdc->coverage = region.coverage;
    pdc->segments = region.segments;
    if (name.text[0] == '\0') return;
    const int16_t slot = library.SlotNamed(t, name.text);
    if (slot < 0) return;
    pdc->addedView = slot;
    if (library.UsedSlots(t) <= usedBefore) pdc->replacedView = slot;
}

uint32_t PercentOf(int32_t coverage, int32_t full) {
    if (full <= 0 || coverage <= 0) return 0;
    return static_cast<uint32_t>(std::min<int64_t>(int64_t{coverage} * 100 / full, 100));
}

}  // namespace

bool QVM2EnrollComplete(uint32_t view, QVM2Region region, int16_t slots, int32_t width, int32_t height,
                        const QVM2Settings& settings) {
    const int32_t minCoverage = width * height / 20;
    const int32_t goodCoverage = width * height / 8;
    if (view < settings.minEnrollViews) return false;
    if (region.coverage >= goodCoverage) return true;
    const bool lastChance = view == settings.maxEnrollViews || region.segments == slots;
    return lastChance && region.segments > 1 && region.coverage >= minCoverage;
}

CQVM2Matcher::CQVM2Matcher(IQVM2Library& library) : CQVKindMatcher(QVMatcherKind::M2), m_library(library) {
    CQVRegistryKey registry(kQVOpsRegistryPath, HKEY_LOCAL_MACHINE);
    const uint32_t slots = registry.QVGetDWORD(static_cast<const char*>(nullptr), "NumGNodes", kDefaultViewSlots);
    if (slots > kQVM2MaxViewSlots)
        QVETraceFormat(QV_TRACE_MATCHER, QV_TRACE_WARNING,
                       "CQVM2Matcher: NumGNodes %u is more than a template holds, %u taken", unsigned(slots),
                       unsigned(kQVM2MaxViewSlots));
    m_settings.viewSlots = static_cast<uint16_t>(std::clamp<uint32_t>(slots, 1, kQVM2MaxViewSlots));
    const auto views = [&](const char* name, uint32_t fallback) {
        return static_cast<uint16_t>(
            std::min<uint32_t>(registry.QVGetDWORD(static_cast<const char*>(nullptr), name, fallback), 0xFFFF));
    };
    m_settings.minEnrollViews = views("CompMinEnrollView", kDefaultMinEnrollViews);
    m_settings.maxEnrollViews = views("CompMaxEnrollView", kDefaultMaxEnrollViews);
}

QVStatus CQVM2Matcher::GetImageQuality(const QVImageItem* item, IQVImageSegmenter* segmenter,
                                       QVImageQuality* quality) {
    return QVSegmentImageQuality(item, segmenter, quality);
}

QVStatus CQVM2Matcher::GetSmallReferenceTemplate(const QVTemplateData* source, QVTemplateTarget* destination) {
    return CopyWholeTemplate(source, destination);
}

QVStatus CQVM2Matcher::CreateReferenceTemplate(const QVImageItem* item, IQVImageSegmenter* segmenter,
                                               QVImageQuality* quality, QVTemplateTarget* out) {
    if (quality) GetImageQuality(item, segmenter, quality);
    if (out) {
        out->descriptor.length = 0;
        out->descriptor.goodTemplate = 0;
        out->descriptor.quality = 0;
    }
    return QV_FUNCTION_FAILED;
}

QVStatus CQVM2Matcher::UpdateEnrollTemplate(const QVImageItem* item, QVImageItem* enrollImage,
                                            QVEnrollViewRecord* current, QVEnrollViewRecord* final,
                                            QVMatcherPDCRecord* pdc) {
    if (pdc) pdc->state = 0;
    if (!item || !current || !final || !final->templateData.data) return QV_NULL_POINTER;
    QVETraceFormat(QV_TRACE_MATCHER, QV_TRACE_INFO, "UpdateEnrollTemplate: Entering psCurrentImageItem = %p",
                   static_cast<const void*>(item));
    const QVM2Image image = ImageOf(*item);
    const ViewName name(pdc);
    QVTemplateData& reference = final->templateData;
    const uint32_t capacity = std::min<uint32_t>(final->templateCapacity, kQVM2MaxTemplateBytes);

    const std::lock_guard<std::mutex> locked(QVM2LibraryLock());
    m_library.Configure(image);
    const CQVM2CompositeHolder t(m_library,
                            current->view == 0
                                ? m_library.Create(static_cast<int16_t>(m_settings.viewSlots))
                                : m_library.Read(reference.data, std::min(reference.length, final->templateCapacity)));
    if (!t.get()) return QV_FUNCTION_FAILED;

    const int16_t slots = m_library.Slots(t.get());
    const int16_t usedBefore = m_library.UsedSlots(t.get());
    m_library.BestRegion(t.get());
    const int32_t goodCoverage = image.width * image.height / 8;
    QVETraceFormat(QV_TRACE_MATCHER, QV_TRACE_INFO, "UpdateEnrollTemplate: Min coverage %d Good coverage %d",
                   int(image.width * image.height / 20), int(goodCoverage));
    QVETraceFormat(QV_TRACE_MATCHER, QV_TRACE_INFO, "UpdateEnrollTemplate: Before update, used node count %d",
                   int(usedBefore));

    QVM2Region region{0, 0};
    if (m_library.Enroll(image, name.text, t.get(), &region) != 0) return QV_FUNCTION_FAILED;
    QVETraceFormat(QV_TRACE_MATCHER, QV_TRACE_INFO, "UpdateEnrollTemplate: After update, used node count %d",
                   int(m_library.UsedSlots(t.get())));
    QVETraceFormat(QV_TRACE_MATCHER, QV_TRACE_INFO,
                   "UpdateEnrollTemplate: After update best region, coverage %d segments %d", int(region.coverage),
                   int(region.segments));
    ReportView(m_library, t.get(), name, usedBefore, region, pdc);

    // From here the buffer is rewritten: a failure leaves no template in it.
    reference.goodTemplate = 0;
    reference.quality = PercentOf(region.coverage, goodCoverage);
    const bool complete = QVM2EnrollComplete(current->view, region, slots, image.width, image.height, m_settings);
    if (m_library.Write(t.get(), reference.data, capacity) != 0) {
        reference.length = 0;
        reference.goodTemplate = 0;
        QVETraceFormat(QV_TRACE_MATCHER, QV_TRACE_WARNING, "%s",
                       "UpdateEnrollTemplate: Unable to create template blob");
        return QV_FUNCTION_FAILED;
    }
    reference.length = m_library.StoredSize(reference.data, capacity);
    reference.type = QV_TEMPLATE_M2_REFERENCE;
    QVETraceFormat(QV_TRACE_MATCHER, QV_TRACE_INFO, "UpdateEnrollTemplate: After update blob size = %d",
                   int(reference.length));
    if (complete) {
        reference.goodTemplate = 1;
        QVETraceFormat(QV_TRACE_MATCHER, QV_TRACE_INFO, "%s", "UpdateEnrollTemplate: Good template acquired");
    }
    if (enrollImage) *enrollImage = *item;
    return QV_OK;
}

QVStatus CQVM2Matcher::MatchImageToTemplate(const QVImageItem& item, const uint8_t* data, uint32_t length,
                                            int32_t* score, QVTemplateTarget* update, QVMatcherPDCRecord* pdc) {
    *score = 0;
    if (update) update->descriptor.length = 0;
    if (pdc) pdc->state = 0;
    const QVM2Image image = ImageOf(item);
    const ViewName name(pdc);

    const std::lock_guard<std::mutex> locked(QVM2LibraryLock());
    m_library.Configure(image);
    const CQVM2CompositeHolder t(m_library, m_library.Read(data, length));
    if (!t.get()) return QV_FUNCTION_FAILED;
    const int16_t usedBefore = m_library.UsedSlots(t.get());
    QVM2Region region{0, 0};
    bool added = false;
    if (m_library.Match(image, name.text, update != nullptr, t.get(), score, &region, &added) != 0)
        return QV_FUNCTION_FAILED;
    ReportView(m_library, t.get(), name, usedBefore, region, pdc);
    if (!update || !added) return QV_OK;

    QVTemplateData& grown = update->descriptor;
    grown.quality = 0;
    if (!grown.data) return QV_NULL_POINTER;
    if (m_library.Write(t.get(), grown.data, update->capacity) != 0) return QV_FUNCTION_FAILED;
    grown.type = QV_TEMPLATE_M2_REFERENCE;
    grown.length = m_library.StoredSize(grown.data, update->capacity);
    grown.quality = PercentOf(region.coverage, kFullCoverage);
    QVETraceFormat(QV_TRACE_MATCHER, QV_TRACE_INFO,
                   "MatchImageToTemplate: Updated graph coverage %d segments %d quality %d", int(region.coverage),
                   int(region.segments), int(grown.quality));
    return QV_OK;
}
