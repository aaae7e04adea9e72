#include <algorithm>
#include <climits>
#include <mutex>
#include <vector>

#include "core/database/database.h"
#include "core/database/db_enumerator.h"
#include "core/etrace.h"
#include "core/matcher/m2_matcher.h"
#include "matcher/search_frame.h"
#include "matcher/m2_composite.h"
#include "plat/text.h"

namespace {

struct M2Candidate {
    uint32_t index;
    int32_t prescore;
};

}  // namespace

void QVTraceSearchCandidate(const CQVDBEnumerator& listed, uint32_t i, uint32_t position, QVSearchMode mode,
                            int32_t score, const char* verifyScoreName) {
    if (mode == QV_SEARCH_VERIFY) {
        uint32_t index = 0;
        uint16_t finger = 0;
        listed.QVGetVerifyIndex(i, &index, &finger);
        QVETraceFormat(QV_TRACE_MATCHER, QV_TRACE_INFO, "FindUserFromImage: m_uiVerifyIndex %d %s %d", int(index),
                       verifyScoreName, int(score));
        return;
    }
    char16_t userId[kQVUserIdChars] = {};
    uint16_t finger = 0;
    listed.QVGetUserAndFinger(i, userId, &finger);
    char narrow[kQVUserIdChars * 3 + 1];
    plat::wideToNarrow(narrow, sizeof narrow, {userId, plat::wideLength(userId, kQVUserIdChars)});
    QVETraceFormat(QV_TRACE_MATCHER, QV_TRACE_INFO,
                   "FindUser: uiListPosition %d szUserId %s m_uwMatchedFinger %d iScore %d", int(position), narrow,
                   int(finger), int(score));
}

QVStatus CQVM2Matcher::FindUserFromImage(const QVImageItem* item, IQVImageSegmenter* segmenter,
                                         CQVDatabase* database, QVSearchMode mode, const QVMatchParams& params,
                                         QVFindUserResult* result, QVImageQuality* quality, QVTemplateTarget* update,
                                         QVMatcherPDCRecord* pdc) {
    if (!item || !result) return QV_NULL_POINTER;
    if (update) update->descriptor.length = 0;
    if (pdc) pdc->state = 0;
    if (quality) GetImageQuality(item, segmenter, quality);
    const QVM2Image image{static_cast<int16_t>(item->columns), static_cast<int16_t>(item->rows),
                          item->resolutionDpi == 500, item->pixels};
    const int32_t earlyStop = static_cast<int32_t>(FARToScore(0, item));

    // Each candidate grows its template into `scratch`; the best one's is
    // kept in `grown` until the search has let go of the records.
    std::vector<uint8_t> scratch, grown;
    QVTemplateData grownDescriptor{};
    if (update) scratch.resize(std::min<uint32_t>(update->capacity, kQVM2MaxTemplateBytes));

    const auto match = [&](const QVSearchCandidates& listed, QVSearchBest& best) -> QVStatus {
        m_threshold = listed.threshold;
        std::vector<M2Candidate> order;
        {
            const std::lock_guard<std::mutex> locked(QVM2LibraryLock());
            m_library.Configure(image);
            std::vector<uint8_t> probe(static_cast<std::size_t>(std::max(m_library.ProbeBlobSize(), 0)));
            if (probe.empty() || m_library.WriteProbeBlob(image, probe.data(), probe.size()) == -128)
                return QV_FUNCTION_FAILED;
            for (uint32_t i = 0; i < listed.count; ++i) {
                uint16_t type = 0;
                uint32_t length = 0;
                const uint8_t* data = listed.listing.QVGetTemplateData(i, &type, &length);
                if (!data) return QV_FUNCTION_FAILED;
                M2Candidate c{i, 0};
                {
                    const CQVM2CompositeHolder t(m_library, m_library.Read(data, length));
                    if (!t.get()) return QV_FUNCTION_FAILED;
                    m_library.Prescore(probe.data(), probe.size(), t.get(), &c.prescore);
                }
                order.push_back(c);
            }
        }
        // Equal pre-scores keep the database's order, so that a search is repeatable.
        std::stable_sort(order.begin(), order.end(),
                         [](const M2Candidate& a, const M2Candidate& b) { return a.prescore > b.prescore; });

        int32_t bestScore = INT32_MIN;
        for (uint32_t position = 0; position < order.size(); ++position) {
            const uint32_t i = order[position].index;
            uint16_t type = 0;
            uint32_t length = 0;
            const uint8_t* data = listed.listing.QVGetTemplateData(i, &type, &length);
            if (!data) return QV_FUNCTION_FAILED;
            QVTemplateTarget candidateUpdate{{0, 0, 0, 0, scratch.data()}, static_cast<uint32_t>(scratch.size())};
            int32_t score = 0;
            const QVStatus status =
                MatchImageToTemplate(*item, data, length, &score, update ? &candidateUpdate : nullptr, pdc);
            if (status != QV_OK) return status;
            QVTraceSearchCandidate(listed.listing, i, position, listed.mode, score, "rTempScore");
            if (score > bestScore) {
                bestScore = score;
                best.found = true;
                best.index = i;
                best.score = static_cast<uint16_t>(std::clamp(score, 0, 0xFFFF));
                grown.assign(scratch.begin(), scratch.begin() + candidateUpdate.descriptor.length);
                grownDescriptor = candidateUpdate.descriptor;
            }
            if (bestScore >= earlyStop) break;
        }
        return QV_OK;
    };
    const QVStatus status = QVSearchDatabase(*this, item, database, mode, params, result, match);
    m_threshold = result->threshold;
    if (status != QV_MATCH || grown.empty() || !update) return status;

    // Only the matched template grows. The search stores nothing: the
    // operations manager stores it once the match stands (after a spoof
    // check), for the user and finger of the result.
    QVTemplateData& out = update->descriptor;
    std::copy(grown.begin(), grown.end(), out.data);
    out.type = grownDescriptor.type;
    out.length = grownDescriptor.length;
    out.quality = grownDescriptor.quality;
    return status;
}
