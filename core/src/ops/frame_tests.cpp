// The thresholds of the operations manager and the frame tests the
// acquire, enrol and match transactions share.
#include <algorithm>
#include <string_view>

#include "core/etrace.h"
#include "core/messages.h"
#include "core/queue/msgqueue.h"
#include "core/ops/opsmgr.h"
#include "core/registry/registry_key.h"

namespace {

uint16_t low16(uint32_t value) { return static_cast<uint16_t>(value & 0xFFFFu); }

void writeTag(char16_t* tag, uint32_t tagChars, std::u16string_view text) {
    if (!tag || tagChars == 0) return;
    const std::size_t n = std::min<std::size_t>(text.size(), tagChars - 1);
    std::copy_n(text.data(), n, tag);
    tag[n] = u'\0';
}

bool transactionMode(uint16_t mode) { return mode >= QV_OPS_MODE_ENROLL && mode <= QV_OPS_MODE_ACQUIRE_IMAGE; }

}  // namespace

void CQVOpsManager::QVReadOpsSettings() {
    QVOpsSettings s;
    if (CQVRegistryKey* key = m_pRegistry.get()) {
        const auto get = [key](const char* name, uint32_t fallback) {
            return key->QVGetDWORD(static_cast<const char*>(nullptr), name, fallback);
        };
        s.far100Pct = low16(get("Ops100*FARPct", s.far100Pct));
        s.earlyOutQuality = low16(get("OpsEarlyOutQuality", s.earlyOutQuality));
        s.acquireImageQuality = low16(get("OpsAcquireImageQuality", s.acquireImageQuality));
        s.stabilityToComputeRF = low16(get("OpsAGCStabilityToComputeRF", s.stabilityToComputeRF));
        s.stabilityToRunMatcher = low16(get("OpsAGCStabilityToRunMatcher", s.stabilityToRunMatcher));
        s.stabilityToReportDampness = low16(get("OpsAGCStabilityToReportDampness", s.stabilityToReportDampness));
        s.earlyOutBadBlockPct = low16(get("OpsEarlyOutBadBlockPct", s.earlyOutBadBlockPct));
        s.badBlockPctToRunMatcher = low16(get("OpsBadBlockPctToRunMatcher", s.badBlockPctToRunMatcher));
        s.badBlockPctToReportDampness = low16(get("OpsBadBlockPctToReportDampness", s.badBlockPctToReportDampness));
        s.lowCoreBelowCenterPct = low16(get("OpsLowCoreBelowCenterPct", s.lowCoreBelowCenterPct));
        s.removeBackground = get("OpsRemoveBackground", s.removeBackground);
    }
    m_settings = s;
    m_matchParams.farLimit = s.far100Pct;
}

void CQVOpsManager::QVSetImageDetail(QVImageDetail* detail, int32_t coreColumn, int32_t coreRow, uint16_t width,
                                     uint16_t height) {
    if (!detail) return;
    detail->size = sizeof(QVImageDetail);
    if (coreColumn <= 0 || coreRow <= 0) {
        detail->coreClass = QV_NO_CORE;
        detail->coreColumn = static_cast<int16_t>(-(width / 2));
        detail->coreRow = static_cast<int16_t>(-(height / 2));
        QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_INFO, "QVSetImageDetail: QV_NO_CORE wCoreX %d wCoreY %d",
                       int{detail->coreColumn}, int{detail->coreRow});
        return;
    }
    detail->coreColumn = static_cast<int16_t>(coreColumn - width / 2);
    detail->coreRow = static_cast<int16_t>(height / 2 - coreRow - 1);
    // Distance below the centre as a percentage of half the height.
    const int16_t belowCentre =
        height == 0 ? 0 : static_cast<int16_t>((-int32_t{detail->coreRow} * 200) / int32_t{height});
    if (belowCentre < static_cast<int32_t>(m_settings.lowCoreBelowCenterPct)) {
        detail->coreClass = QV_CORE_OK;
        QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_INFO, "QVSetImageDetail: QV_CORE_OK wCoreX %d wCoreY %d",
                       int{detail->coreColumn}, int{detail->coreRow});
    } else {
        detail->coreClass = QV_CORE_TOO_LOW;
        QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_INFO, "QVSetImageDetail: QV_CORE_TOO_LOW wCoreX %d wCoreY %d",
                       int{detail->coreColumn}, int{detail->coreRow});
    }
}

int32_t CQVOpsManager::QVClassifyImage(uint16_t mode, const IQVImageSegmenter* segmenter, uint16_t& promptType,
                                       char16_t* tag, uint32_t tagChars) {
    // The search's answer and the position must both say "core": a failed
    // search may leave a position of -1.
    const bool core = segmenter && segmenter->CoreResult() != 0 && segmenter->CoreX() > 0 && segmenter->CoreY() > 0;
    if (!core) {
        promptType = kQVPromptCoreNotFound;
        writeTag(tag, tagChars, u"NO_CORE_IMAGE");
        return 0;
    }
    if (transactionMode(mode) && segmenter->BackgroundPercent() > kQVOpsBadRfmPct) {
        writeTag(tag, tagChars, u"BAD_RFM_IMAGE");
        return 0;
    }
    writeTag(tag, tagChars, u"GOOD_RFM_IMAGE");
    return 1;
}

int32_t CQVOpsManager::QVEarlyOutQualityAchieved(const QVImageQuality& quality) {
    if (quality.quality >= m_settings.earlyOutQuality) {
        QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_INFO, "QVEarlyOutQualityAchieved: TRUE %u",
                       unsigned{quality.quality});
        return 1;
    }
    QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_INFO, "QVEarlyOutQualityAchieved: FALSE %u",
                   unsigned{quality.quality});
    return 0;
}

// The damp percentage is not sent: the sensor manager steers on the bad blocks.
void CQVOpsManager::QVSendMoistPct(int16_t stability, int16_t badBlockPct, int16_t, uint8_t phase,
                                   uint8_t frequency) {
    if (stability < static_cast<int32_t>(m_settings.stabilityToReportDampness) ||
        badBlockPct < static_cast<int32_t>(m_settings.badBlockPctToReportDampness))
        return;
    QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_INFO, "QVSendMoistPct: Bad block percent = %d", int{badBlockPct});
    m_pSensorQueue->QVPostNewUniqueMsg(OPS_SEN_MOIST_PCT, badBlockPct, uintptr_t{frequency} * 256u + phase, nullptr);
}

bool CQVOpsManager::QVFrameAnalysed(const QVImageItem& item) const {
    return item.stabilityCode >= static_cast<int32_t>(m_settings.stabilityToComputeRF);
}

bool CQVOpsManager::QVMatcherMayRun(const QVImageItem& item, int16_t badBlockPct) {
    if (!QVFrameAnalysed(item)) return false;
    const int16_t stability = item.stabilityCode;
    const bool steady = (stability >= static_cast<int32_t>(m_settings.stabilityToRunMatcher) &&
                         badBlockPct <= static_cast<int32_t>(m_settings.badBlockPctToRunMatcher)) ||
                        stability >= kQVOpsStabilityAlwaysMatch;
    // The punt wait sees every analysed frame: it follows a punt count that starts again.
    const bool awaitingPunt = m_agcPuntRequested && QVWaitForAGCPunt(item) != 0;
    return steady && !awaitingPunt;
}
