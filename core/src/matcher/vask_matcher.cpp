#include "core/vask_matcher.h"

#include <cstring>
#include <memory>
#include <new>

#include "core/etrace.h"
#include "core/opsmgr.h"
#include "core/registry_key.h"

namespace {

constexpr uint32_t kDefaultEnrollQualityLo = 30;
constexpr std::size_t kKindByte = 13;
constexpr uint8_t kSmallKind = 2;

// The image's pixels in a buffer of their own, as the library takes them;
// upside down when `flip`. Null when the buffer cannot be had.
std::unique_ptr<uint8_t[]> copyPixels(const QVImageItem& item, bool flip) {
    const std::size_t width = item.columns, height = item.rows;
    std::unique_ptr<uint8_t[]> pixels(new (std::nothrow) uint8_t[width * height]);
    if (!pixels) return nullptr;
    for (std::size_t row = 0; row < height; ++row)
        std::memcpy(pixels.get() + row * width, item.pixels + (flip ? height - 1 - row : row) * width, width);
    return pixels;
}

}  // namespace

CQVVaskMatcher::CQVVaskMatcher(IQVVaskLibrary& library) : m_library(library) {
    const QVStatus made = QVCreateNamedMutex(kQVVaskMutexName, &m_mutex);
    if (made == QV_MUTEX_CREATED) {
        char full[QV_MAX_OBJECT_NAME];
        if (QVBuildObjectName(kQVVaskMutexName, full, sizeof full)) QVSetStackWideSecurity(full);
        QVReleaseMutex(m_mutex);
    } else if (made != QV_MUTEX_EXISTED) {
        QVETraceFormat(QV_TRACE_MATCHER, QV_TRACE_CRITICAL, "%s", "CQVVaskMatcher: the Vask mutex could not be made");
    }
    CQVRegistryKey registry(kQVOpsRegistryPath, HKEY_LOCAL_MACHINE);
    m_enrollQualityLo = registry.QVGetDWORD(static_cast<const char*>(nullptr), "OpsVaskEnrollQualityLo",
                                            kDefaultEnrollQualityLo);
}

CQVVaskMatcher::~CQVVaskMatcher() { QVCloseHandle(m_mutex); }

uint16_t CQVVaskMatcher::GetReferenceTemplateSize() { return QVGetMatcherConstants(Kind()).referenceTemplateSize; }

uint16_t CQVVaskMatcher::GetSmallReferenceTemplateSize() {
    return QVGetMatcherConstants(Kind()).smallReferenceTemplateSize;
}

uint32_t CQVVaskMatcher::GetReferenceTemplateType() { return QVGetMatcherConstants(Kind()).referenceTemplateType; }

uint16_t CQVVaskMatcher::GetMaxEnrollViews() { return QVGetMatcherConstants(Kind()).maxEnrollViews; }

uint16_t CQVVaskMatcher::GetMinEnrollViews() { return QVGetMatcherConstants(Kind()).minEnrollViews; }

QVStatus CQVVaskMatcher::GetImageQuality(const QVImageItem* item, IQVImageSegmenter*, QVImageQuality* quality) {
    if (!quality) return QV_NULL_POINTER;
    *quality = {0, 0};
    if (!item) return QV_NULL_POINTER;
    const int32_t sensorType = QVVaskSensorType(item->columns, item->rows);
    if (sensorType == 0) return QV_FUNCTION_FAILED;
    const std::unique_ptr<uint8_t[]> pixels = copyPixels(*item, false);
    if (!pixels) return QV_OUT_OF_MEMORY;

    CQVVaskSession session(m_library, m_mutex);
    if (!session.Open()) return QV_OUT_OF_MEMORY;
    m_library.SetTemplateKind(3);
    m_library.SetDebug(0, 0);
    m_library.SetEarlyAccept(0);
    float q = 0, s = 0;
    if (m_library.ImageQuality(pixels.get(), &q, &s, sensorType) != 0) return QV_FUNCTION_FAILED;
    *quality = QVVaskImageQuality(q, s);
    return QV_OK;
}

QVStatus CQVVaskMatcher::Extract(const QVImageItem& item, uint8_t* buffer, float& quality, float& strength) {
    quality = strength = 0.0f;
    const int32_t sensorType = QVVaskSensorType(item.columns, item.rows);
    if (sensorType == 0) return QV_FUNCTION_FAILED;
    const std::unique_ptr<uint8_t[]> pixels = copyPixels(item, true);
    if (!pixels) return QV_OUT_OF_MEMORY;
    std::unique_ptr<uint8_t[]> own;
    if (!buffer) {
        own.reset(new (std::nothrow) uint8_t[kQVVaskFullTemplateBytes]);
        if (!own) return QV_OUT_OF_MEMORY;
        buffer = own.get();
    }

    CQVVaskSession session(m_library, m_mutex);
    if (!session.Open()) return QV_OUT_OF_MEMORY;
    m_library.SetTemplateKind(3);
    m_library.SetDebug(0, 0);
    m_library.SetEarlyAccept(0);
    if (m_library.CreateTemplate(pixels.get(), buffer, kQVVaskFullTemplateBytes, &quality, &strength, sensorType) !=
        0) {
        quality = strength = 0.0f;
        return QV_FUNCTION_FAILED;
    }
    return QV_OK;
}

QVStatus CQVVaskMatcher::CreateReferenceTemplate(const QVImageItem* item, IQVImageSegmenter*, QVImageQuality* quality,
                                                 QVTemplateData* reference) {
    if (!item || !quality || !reference) return QV_NULL_POINTER;
    float q = 0, s = 0;
    const QVStatus status = Extract(*item, reference->data, q, s);
    *quality = QVVaskImageQuality(q, s);
    if (status == QV_OK) {
        reference->type = QV_TEMPLATE_VASK_FULL_REFERENCE;
        reference->length = kQVVaskFullTemplateBytes;
    }
    return status;
}

QVStatus CQVVaskMatcher::GetSmallReferenceTemplate(const QVTemplateData* source, QVTemplateData* destination) {
    if (!source || !destination || !source->data || !destination->data) return QV_NULL_POINTER;
    // The descriptor's length comes with a client's record: never read past it.
    if (source->length < kQVVaskSmallTemplateBytes) return QV_FUNCTION_FAILED;
    std::memcpy(destination->data, source->data, kQVVaskSmallTemplateBytes);
    destination->data[kKindByte] = kSmallKind;
    destination->length = kQVVaskSmallTemplateBytes;
    destination->type = QV_TEMPLATE_VASK_SMALL_REFERENCE;
    return QV_OK;
}
