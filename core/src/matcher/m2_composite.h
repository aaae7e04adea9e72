#pragma once
// What the M2 adapter's files share: the lock around the library and the
// template holder.
#include <mutex>

#include "core/m2_matcher.h"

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
