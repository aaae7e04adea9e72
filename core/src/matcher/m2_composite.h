#pragma once
// What the M2 adapter's files share: the lock around the library, the
// template holder and the trace of a compared candidate (the Combo adapter's
// search uses it too).
#include <cstdint>
#include <mutex>

#include "core/matcher/m2_matcher.h"

class CQVDBEnumerator;

// The library's configuration is the process's: one sequence of calls at a time.
std::mutex& QVM2LibraryLock();

// The library's template, freed when it goes out of scope.
class CQVM2CompositeHolder {
public:
    CQVM2CompositeHolder(IQVM2Library& library, QVM2Composite* t) : m_library(library), m_t(t) {}
    ~CQVM2CompositeHolder() { m_library.Free(m_t); }
    CQVM2CompositeHolder(const CQVM2CompositeHolder&) = delete;
    CQVM2CompositeHolder& operator=(const CQVM2CompositeHolder&) = delete;
    QVM2Composite* get() const { return m_t; }

private:
    IQVM2Library& m_library;
    QVM2Composite* m_t;
};

// Traces candidate `i` of a search, compared at `position` with `score`: a
// verify search names its caller-template index (its score as
// `verifyScoreName`), the others the user, finger and list position.
void QVTraceSearchCandidate(const CQVDBEnumerator& listed, uint32_t i, uint32_t position, QVSearchMode mode,
                            int32_t score, const char* verifyScoreName);
