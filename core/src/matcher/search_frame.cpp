#include "matcher/search_frame.h"

#include <algorithm>

#include "core/etrace.h"
#include "matcher/score_table.h"

namespace {

void clearUser(QVFindUserResult& result) {
    result.finger = 0;
    std::fill(std::begin(result.userId), std::end(result.userId), u'\0');
}

QVStatus finish(CQVBaseMatcher& matcher, const QVImageItem* item, QVFindUserResult& result, uint16_t score,
                bool found) {
    result.score = score;
    matcher.ScoreToFARFRR(score, &result.far, &result.frr, item);
    return found && score >= result.threshold ? QV_MATCH : QV_NO_MATCH;
}

}  // namespace

QVStatus QVSearchDatabase(CQVBaseMatcher& matcher, const QVImageItem* item, CQVDatabase* database,
                          QVSearchMode mode, const QVMatchParams& params, QVFindUserResult* result,
                          const QVCandidateMatch& match) {
    if (!result) return QV_NULL_POINTER;
    const float threshold =
        params.useFar ? matcher.FARToScore(params.farLimit, item) : matcher.FRRToScore(params.frrLimit, item);
    result->threshold = QVScoreThreshold(threshold);
    result->verifyIndex = 0;
    if (mode == QV_SEARCH_VALIDATE)
        result->finger = 0;
    else
        clearUser(*result);

    const uint32_t kinds = QVGetMatcherConstants(matcher.Kind()).searchKinds;
    CQVDBEnumerator listing(database);
    const uint32_t count =
        mode == QV_SEARCH_VALIDATE ? listing.QVEnumerateUser(result->userId, kinds) : listing.QVEnumerateAll(kinds);
    if (count == 0) {
        if (matcher.Kind() != QVMatcherKind::Vask)
            QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_INFO, "%s", "FindUserFromImage:: Empty database encountered");
        clearUser(*result);
        return finish(matcher, item, *result, 0, false);
    }

    QVSearchBest best;
    if (const QVStatus status = match({listing, count, mode, result->threshold}, best); status < 0) return status;
    if (best.found && best.index >= count) best.found = false;
    if (!best.found) {
        clearUser(*result);
        return finish(matcher, item, *result, 0, false);
    }
    if (mode == QV_SEARCH_VERIFY) {
        uint16_t finger = 0;
        listing.QVGetVerifyIndex(best.index, &result->verifyIndex, &finger);
    } else {
        listing.QVGetUserAndFinger(best.index, result->userId, &result->finger);
    }
    return finish(matcher, item, *result, best.score, true);
}
