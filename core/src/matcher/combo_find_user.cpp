#include <algorithm>
#include <climits>
#include <mutex>
#include <vector>

#include "core/matcher/combo_matcher.h"
#include "core/database/database.h"
#include "core/database/db_enumerator.h"
#include "core/etrace.h"
#include "matcher/search_frame.h"
#include "matcher/m2_composite.h"

namespace {

struct ComboCandidate {
    uint32_t index;
    int32_t prescore;
};

// The probe's field, freed when it goes out of scope.
class CQVComboFieldHolder {
public:
    CQVComboFieldHolder(IQVComboLibrary& library, QVComboField* field) : m_library(library), m_field(field) {}
    ~CQVComboFieldHolder() {
        if (m_field) m_library.Free(m_field);
    }
    CQVComboFieldHolder(const CQVComboFieldHolder&) = delete;
    CQVComboFieldHolder& operator=(const CQVComboFieldHolder&) = delete;
    QVComboField* get() const { return m_field; }

private:
    IQVComboLibrary& m_library;
    QVComboField* m_field;
};

}  // namespace

QVStatus CQVComboMatcher::FindUserFromImage(const QVImageItem* item, IQVImageSegmenter* segmenter,
                                            CQVDatabase* database, QVSearchMode mode, const QVMatchParams& params,
                                            QVFindUserResult* result, QVImageQuality* quality,
                                            QVTemplateTarget* update, QVMatcherPDCRecord* pdc) {
    if (!item || !result) return QV_NULL_POINTER;
    if (update) update->descriptor.length = 0;
    if (pdc) pdc->state = 0;
    if (quality) GetImageQuality(item, segmenter, quality);
    if (!QVIsImageItemSound(item)) return QV_FUNCTION_FAILED;
    const QVM2Image image{static_cast<int16_t>(item->columns), static_cast<int16_t>(item->rows),
                          item->resolutionDpi == 500, item->pixels};
    const int32_t earlyStop = static_cast<int32_t>(FARToScore(0, item));

    const auto match = [&](const QVSearchCandidates& listed, QVSearchBest& best) -> QVStatus {
        m_threshold = listed.threshold;
        const std::lock_guard<std::mutex> locked(QVM2LibraryLock());
        m_library.Configure(image);
        const CQVComboFieldHolder probe(m_library, m_library.ProbeField(image));
        if (!probe.get()) return QV_FUNCTION_FAILED;
        std::vector<ComboCandidate> order;
        for (uint32_t i = 0; i < listed.count; ++i) {
            uint16_t type = 0;
            uint32_t length = 0;
            const uint8_t* data = listed.listing.QVGetTemplateData(i, &type, &length);
            ComboCandidate c{i, 0};
            if (!data || m_library.Prescore(probe.get(), data, length, &c.prescore) != 0) return QV_FUNCTION_FAILED;
            order.push_back(c);
        }
        // Equal pre-scores keep the database's order, so that a search is repeatable.
        std::stable_sort(order.begin(), order.end(),
                         [](const ComboCandidate& a, const ComboCandidate& b) { return a.prescore > b.prescore; });

        int32_t bestScore = INT32_MIN;
        for (uint32_t position = 0; position < order.size(); ++position) {
            const uint32_t i = order[position].index;
            uint16_t type = 0;
            uint32_t length = 0;
            const uint8_t* data = listed.listing.QVGetTemplateData(i, &type, &length);
            int32_t score = 0;
            if (!data || m_library.Match(image, data, length, &score) != 0) return QV_FUNCTION_FAILED;
            QVTraceSearchCandidate(listed.listing, i, position, listed.mode, score, "iScore");
            if (score > bestScore) {
                bestScore = score;
                best.found = true;
                best.index = i;
                best.score = static_cast<uint16_t>(std::clamp(score, 0, 0xFFFF));
            }
            if (bestScore >= earlyStop) break;
        }
        return QV_OK;
    };
    const QVStatus status = QVSearchDatabase(*this, item, database, mode, params, result, match);
    m_threshold = result->threshold;
    return status;
}
