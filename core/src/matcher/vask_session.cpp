#include <mutex>

#include "core/etrace.h"
#include "core/matcher/vask_matcher.h"

namespace {

// The library's state is the process's: one lock for every adapter of it.
// It is taken before the named mutex, so that the threads of one process
// queue here and only one of them at a time waits on the other processes.
std::mutex& processLock() {
    static std::mutex lock;
    return lock;
}

constexpr int32_t kBracketRotation = 30;

}  // namespace

CQVVaskSession::CQVVaskSession(IQVVaskLibrary& library, QVHANDLE mutex) : m_library(library), m_mutex(mutex) {
    processLock().lock();
    if (m_mutex) {
        const uint32_t wait = QVWaitForMutex(m_mutex);
        m_mutexHeld = wait == QV_WAIT_OBJECT_0 || wait == QV_WAIT_ABANDONED;
        if (!m_mutexHeld)
            QVETraceFormat(QV_TRACE_MATCHER, QV_TRACE_CRITICAL, "%s",
                           "CQVVaskMatcher: the Vask mutex could not be taken; the process lock alone serialises");
    }
    if (m_library.Init() != 0) {
        QVETraceFormat(QV_TRACE_MATCHER, QV_TRACE_CRITICAL, "%s", "CQVVaskMatcher: vask_init failed");
        return;
    }
    m_open = true;
    m_library.SetMaxRotation(kBracketRotation);
}

CQVVaskSession::~CQVVaskSession() {
    if (m_open) m_library.Cleanup();
    if (m_mutexHeld) QVReleaseMutex(m_mutex);
    processLock().unlock();
}
