#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/database.h"
#include "core/db_enumerator.h"
#include "core/etrace.h"
#include "core/vask_matcher.h"
#include "matcher/vask_match.h"
#include "plat/text.h"

namespace {

std::unique_ptr<uint8_t[]> flippedPixels(const QVImageItem& item) {
    const std::size_t width = item.columns, height = item.rows;
    std::unique_ptr<uint8_t[]> pixels(new (std::nothrow) uint8_t[width * height]);
    if (!pixels) return nullptr;
    for (std::size_t row = 0; row < height; ++row)
        std::memcpy(pixels.get() + row * width, item.pixels + (height - 1 - row) * width, width);
    return pixels;
}

void traceScore(const CQVDBEnumerator& listed, uint32_t i, QVSearchMode mode, bool searched, float score) {
    if (mode == QV_SEARCH_VERIFY) {
        uint32_t index = 0;
        uint16_t finger = 0;
        listed.QVGetVerifyIndex(i, &index, &finger);
        if (searched)
            QVETraceFormat(QV_TRACE_MATCHER, QV_TRACE_INFO, "FindUser: vask_search Original VerifyIndex %d arScores[%d] %.2f",
                           int(index), int(i), double(score));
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
        QVETraceFormat(QV_TRACE_MATCHER, QV_TRACE_INFO, "FindUser: vask_verify szUserId %s m_uwMatchedFinger %d rTempScore %.2f",
                       narrow, int(finger), double(score));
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

    const float threshold = params.useFar ? FARToScore(params.farLimit, item) : FRRToScore(params.frrLimit, item);
    m_threshold = static_cast<uint16_t>(threshold);
    result->finger = 0;
    if (mode != QV_SEARCH_VALIDATE) std::memset(result->userId, 0, sizeof result->userId);

    const int32_t sensorType = QVVaskSensorType(item->columns, item->rows);
    if (sensorType == 0) return QV_FUNCTION_FAILED;
    const std::unique_ptr<uint8_t[]> pixels = flippedPixels(*item);
    if (!pixels) return QV_OUT_OF_MEMORY;

    // A closed database (or none) has nothing to search.
    CQVDBEnumerator listed(database && database->QVIsOpen() ? database : nullptr);
    const uint32_t kinds = QVGetMatcherConstants(Kind()).searchKinds;
    const uint32_t count =
        mode == QV_SEARCH_VALIDATE ? listed.QVEnumerateUser(result->userId, kinds) : listed.QVEnumerateAll(kinds);
    std::vector<QVVaskCandidate> candidates;
    for (uint32_t i = 0; i < count; ++i) {
        QVVaskCandidate c{};
        c.data = listed.QVGetTemplateData(i, &c.type, &c.length);
        if (c.data) candidates.push_back(c);
    }
    if (candidates.size() != count) return QV_FUNCTION_FAILED;

    const QVVaskMatchOutcome outcome =
        QVVaskMatch(m_library, m_mutex, pixels.get(), sensorType, candidates, m_threshold);
    if (!outcome.opened) return QV_OUT_OF_MEMORY;
    for (uint32_t i = 0; i < count; ++i)
        if (outcome.searched || outcome.scores[i] >= 0.0f) traceScore(listed, i, mode, outcome.searched, outcome.scores[i]);
    if (outcome.best >= 0) {
        const uint32_t best = static_cast<uint32_t>(outcome.best);
        if (mode == QV_SEARCH_VERIFY)
            listed.QVGetVerifyIndex(best, &result->verifyIndex, &result->finger);
        else
            listed.QVGetUserAndFinger(best, result->userId, &result->finger);
    }

    if (quality) *quality = QVVaskImageQuality(outcome.quality, outcome.strength);
    result->score = outcome.best >= 0 ? static_cast<uint16_t>(outcome.bestScore * 100.0f) : 0;
    ScoreToFARFRR(result->score, &result->far, &result->frr, item);
    result->threshold = m_threshold;
    // A match names someone: with a threshold of 0 a search where nobody
    // scored above 0 still finds no one.
    return outcome.best >= 0 && result->score >= m_threshold ? QV_MATCH : QV_NO_MATCH;
}
