// How the operations manager picks one of its adapters.
#include "core/etrace.h"
#include "core/ops/opsmgr.h"

namespace {

void traceChoice(const char* text) { QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_INFO, "%s", text); }

const char* memberName(QVMatcherKind kind) {
    switch (kind) {
        case QVMatcherKind::M2: return "m_pM2Matcher";
        case QVMatcherKind::Vask: return "m_pVaskMatcher";
        case QVMatcherKind::Combo: return "m_pComboMatcher";
    }
    return "";
}

}  // namespace

CQVBaseMatcher* CQVOpsManager::QVGetMatcher(QVMatcherKind kind) const {
    switch (kind) {
        case QVMatcherKind::M2: return m_pM2Matcher.get();
        case QVMatcherKind::Vask: return m_pVaskMatcher.get();
        case QVMatcherKind::Combo: return m_pComboMatcher.get();
    }
    return nullptr;
}

CQVBaseMatcher* CQVOpsManager::QVGetSensorMatcher(uint32_t chipRevision) {
    const QVMatcherKind kind = QVMatcherForChip(chipRevision);
    QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_INFO, "QVGetSensorMatcher: returning %s", memberName(kind));
    return QVGetMatcher(kind);
}

CQVBaseMatcher* CQVOpsManager::QVGetImageMatcher(const QVImageItem* item) {
    if (!item) return nullptr;
    const auto kind = QVMatcherForImage(item->columns, item->rows, item->resolutionDpi);
    if (!kind) return nullptr;
    QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_INFO, "QVGetImageMatcher: returning %s", memberName(*kind));
    return QVGetMatcher(*kind);
}

CQVBaseMatcher* CQVOpsManager::QVGetMatchTemplateMatcher(uint32_t type) {
    const auto kind = QVMatcherForMatchTemplate(type);
    if (!kind) {
        traceChoice("QVGetMatchTemplateMatcher: returning NULL matcher");
        return nullptr;
    }
    QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_INFO, "QVGetMatchTemplateMatcher: returning %s", memberName(*kind));
    return QVGetMatcher(*kind);
}

CQVBaseMatcher* CQVOpsManager::QVGetReferenceTemplateMatcher(uint32_t type) {
    const auto kind = QVMatcherForReferenceTemplate(type);
    if (!kind) {
        traceChoice("QVGetReferenceTemplateMatcher: returning NULL matcher");
        return nullptr;
    }
    QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_INFO, "QVGetReferenceTemplateMatcher: returning %s",
                   memberName(*kind));
    return QVGetMatcher(*kind);
}

uint16_t CQVOpsManager::QVGetReferenceTemplateSize(const QVImageItem* item) {
    if (CQVBaseMatcher* matcher = QVGetImageMatcher(item)) return matcher->GetReferenceTemplateSize();
    return QVGetMaxReferenceTemplateSize(nullptr);
}

uint16_t CQVOpsManager::QVGetMaxReferenceTemplateSize(CQVBaseMatcher* matcher) {
    if (!matcher) matcher = m_pM2Matcher.get();
    return matcher ? matcher->GetReferenceTemplateSize() : 0;
}
