#include <memory>
#include <vector>

#include "core/database/db_enumerator.h"
#include "core/etrace.h"
#include "matcher/search_frame.h"
#include "core/matcher/vask_matcher.h"
#include "matcher/vask_match.h"
#include "plat/text.h"

namespace {

// One candidate's score, named as the search names its result.
void traceScore(const CQVDBEnumerator& listed, uint32_t i, QVSearchMode mode, bool searched, float score) {
    if (mode == QV_SEARCH_VERIFY) {
        uint32_t index = 0;
        uint16_t finger = 0;
        listed.QVGetVerifyIndex(i, &index, &finger);
        if (searched)
            QVETraceFormat(QV_TRACE_MATCHER, QV_TRACE_INFO,
                           "FindUser: vask_search Original VerifyIndex %d arScores[%d] %.2f", int(index), int(i),
                           double(score));
        else
            QVETraceFormat(QV_TRACE_MATCHER, QV_TRACE_INFO, "FindUser: vask_verify m_uiVerifyIndex %d rTempScore %.2f",
                           int(index), double(score));
        return;
    }
    char16_t userId[kQVUserIdChars] = {};
    uint16_t finger = 0;
    listed.QVGetUserAndFinger(i, userId, &finger);
    char narrow[kQVUserIdChars * 3 + 1];
    plat::wideToNarrow(narrow, sizeof narrow, {userId, plat::wideLength(userId, kQVUserIdChars)});
    if (searched)
        QVETraceFormat(QV_TRACE_MATCHER, QV_TRACE_INFO,
                       "FindUser: vask_search szUserId %s m_uwMatchedFinger %d arScores[%d] %.2f", narrow, int(finger),
                       int(i), double(score));
    else
        QVETraceFormat(QV_TRACE_MATCHER, QV_TRACE_INFO,
                       "FindUser: vask_verify szUserId %s m_uwMatchedFinger %d rTempScore %.2f", narrow, int(finger),
                       double(score));
}

}  // namespace

QVStatus CQVVaskMatcher::FindUserFromImage(const QVImageItem* item, IQVImageSegmenter*, CQVDatabase* database,
                                           QVSearchMode mode, const QVMatchParams& params, QVFindUserResult* result,
                                           QVImageQuality* quality, QVTemplateTarget* update,
                                           QVMatcherPDCRecord* pdc) {
    if (!item || !result) return QV_NULL_POINTER;
    if (update) update->descriptor.length = 0;
    if (pdc) pdc->state = 0;
    if (quality) *quality = {0, 0};
    const int32_t sensorType = QVVaskSensorType(item->columns, item->rows);
    if (sensorType == 0) return QV_FUNCTION_FAILED;
    const std::unique_ptr<uint8_t[]> pixels = QVVaskPixels(*item, true);
    if (!pixels) return QV_OUT_OF_MEMORY;

    const auto match = [&](const QVSearchCandidates& listed, QVSearchBest& best) {
        m_threshold = listed.threshold;
        std::vector<QVVaskCandidate> candidates;
        for (uint32_t i = 0; i < listed.count; ++i) {
            QVVaskCandidate c{};
            c.data = listed.listing.QVGetTemplateData(i, &c.type, &c.length);
            if (!c.data) return QV_FUNCTION_FAILED;
            candidates.push_back(c);
        }
        const QVVaskMatchOutcome outcome =
            QVVaskMatch(m_library, m_mutex, pixels.get(), sensorType, candidates, listed.threshold);
        if (!outcome.opened) return QV_OUT_OF_MEMORY;
        for (uint32_t i = 0; i < listed.count; ++i)
            if (outcome.searched || outcome.scores[i] >= 0.0f)
                traceScore(listed.listing, i, listed.mode, outcome.searched, outcome.scores[i]);
        for (uint32_t i = 0; i < outcome.confirmed.size(); ++i)
            if (outcome.confirmed[i] >= 0.0f) traceScore(listed.listing, i, listed.mode, false, outcome.confirmed[i]);
        if (quality) *quality = QVVaskImageQuality(outcome.quality, outcome.strength);
        best.found = outcome.best >= 0;
        best.index = best.found ? static_cast<uint32_t>(outcome.best) : 0;
        best.score = best.found ? static_cast<uint16_t>(outcome.bestScore * 100.0f) : 0;
        return QV_OK;
    };
    const QVStatus status = QVSearchDatabase(*this, item, database, mode, params, result, match);
    m_threshold = result->threshold;
    return status;
}
