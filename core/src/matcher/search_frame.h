#pragma once
// The frame every adapter's search runs in; only the matching of the
// candidates is the adapter's own:
// 1. the threshold from the FAR limit (when the parameters say so) or the
//    FRR limit, through the adapter's conversion;
// 2. the result's finger cleared, and its user id unless the search
//    validates that user;
// 3. the templates of the adapter's kinds listed with a CQVDBEnumerator:
//    those of the one user (validate) or of every user;
// 4. no candidate: score 0, no user, QV_NO_MATCH;
// 5. the adapter matches the candidates in its order and names the best;
// 6. the best candidate's user and finger (or its verify index), its score,
//    the FAR and FRR of that score and the threshold go into the result:
//    QV_MATCH when the score reaches the threshold, else QV_NO_MATCH.
// A search whose adapter named no best candidate (no score above nothing)
// never matches, whatever the threshold.
//
// The enumerator holds the database's lock while the adapter matches; the
// adapter reads the candidates only through it.
#include <cstdint>
#include <functional>

#include "core/database/db_enumerator.h"
#include "core/matcher/matcher.h"

// What the adapter is given to match.
struct QVSearchCandidates {
    const CQVDBEnumerator& listing;
    uint32_t count;
    QVSearchMode mode;
    uint16_t threshold;
};

// What the adapter found: the listing index of the best candidate and its score.
struct QVSearchBest {
    bool found = false;
    uint32_t index = 0;
    uint16_t score = 0;
};

// Matches the candidates and names the best; a failure status ends the
// search with that status, the result as step 2 left it.
using QVCandidateMatch = std::function<QVStatus(const QVSearchCandidates& candidates, QVSearchBest& best)>;

// `item` is the probe, handed to the conversions. `database` null or closed
// has no candidates. QV_NULL_POINTER without a result.
QVStatus QVSearchDatabase(CQVBaseMatcher& matcher, const QVImageItem* item, CQVDatabase* database,
                          QVSearchMode mode, const QVMatchParams& params, QVFindUserResult* result,
                          const QVCandidateMatch& match);
