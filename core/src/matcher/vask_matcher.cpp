#include "core/matcher/vask_matcher.h"

#include <cstring>
#include <memory>
#include <new>

#include "core/etrace.h"
#include "core/ops/opsmgr.h"
#include "core/registry/registry_key.h"
#include "matcher/vask_match.h"

namespace {

constexpr uint32_t kDefaultEnrollQualityLo = 30;
constexpr std::size_t kKindByte = 13;
constexpr uint8_t kSmallKind = 2;

}  // namespace

CQVVaskMatcher::CQVVaskMatcher(IQVVaskLibrary& library) : CQVKindMatcher(QVMatcherKind::Vask), m_library(library) {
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

QVStatus CQVVaskMatcher::GetImageQuality(const QVImageItem* item, IQVImageSegmenter*, QVImageQuality* quality) {
    if (!quality) return QV_NULL_POINTER;
    *quality = {0, 0};
    if (!item) return QV_NULL_POINTER;
    const int32_t sensorType = QVVaskSensorType(item->columns, item->rows);
    if (sensorType == 0) return QV_FUNCTION_FAILED;
    const std::unique_ptr<uint8_t[]> pixels = QVVaskPixels(*item, false);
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
    const std::unique_ptr<uint8_t[]> pixels = QVVaskPixels(item, true);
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
                                                 QVTemplateTarget* out) {
    if (!item || !quality || !out) return QV_NULL_POINTER;
    QVTemplateData& reference = out->descriptor;
    reference.length = 0;
    *quality = {0, 0};
    if (reference.data && out->capacity < kQVVaskFullTemplateBytes) return QV_BUFFER_TOO_SMALL;
    float q = 0, s = 0;
    const QVStatus status = Extract(*item, reference.data, q, s);
    *quality = QVVaskImageQuality(q, s);
    if (status == QV_OK) {
        reference.type = QV_TEMPLATE_VASK_FULL_REFERENCE;
        reference.length = kQVVaskFullTemplateBytes;
    }
    return status;
}

QVStatus CQVVaskMatcher::GetSmallReferenceTemplate(const QVTemplateData* source, QVTemplateTarget* destination) {
    if (!source || !destination || !source->data || !destination->descriptor.data) return QV_NULL_POINTER;
    QVTemplateData& small = destination->descriptor;
    small.length = 0;
    if (destination->capacity < kQVVaskSmallTemplateBytes) return QV_BUFFER_TOO_SMALL;
    // The source's length comes with a client's record: never read past it.
    if (source->length < kQVVaskSmallTemplateBytes) return QV_FUNCTION_FAILED;
    std::memcpy(small.data, source->data, kQVVaskSmallTemplateBytes);
    small.data[kKindByte] = kSmallKind;
    small.length = kQVVaskSmallTemplateBytes;
    small.type = QV_TEMPLATE_VASK_SMALL_REFERENCE;
    return QV_OK;
}
