#pragma once
// A named mutex shared by the processes of the stack (see named_object.h for
// names and lifetime), with the behaviour of a Windows mutex:
// - the creator owns it at once; an opener of an existing one does not;
// - it is recursive for the thread that owns it, across every handle of the
//   same name in the process: each wait needs its own release;
// - a wait has no time limit;
// - when its owner dies (process killed, thread ended) the next waiter gets
//   it as abandoned, which counts as acquired; the takeover is reported
//   through the log (module 7, warning);
// - a release by a thread that does not own it fails.
// A handle may be used from any thread of the process; closing (destroying)
// a handle does not release the mutex.
#include <memory>
#include <string>
#include <string_view>

#include "plat/named_object.h"

namespace plat {

class NamedMutex {
public:
    enum class Wait { Acquired, Abandoned, Failed };

    // Creates the mutex owned by the calling thread (`created` true) or opens
    // the existing one (`created` false, not owned). A new mutex gets
    // `security`; an existing one keeps what its creator gave it.
    // nullptr on failure, with lastError() set (ENAMETOOLONG for a refused name).
    static std::unique_ptr<NamedMutex> createOrOpen(std::string_view name, Security security, bool& created);

    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    Wait wait();
    bool release();
    // Gives this mutex stack-wide access (see setStackWideAccess).
    bool setStackWide();

    const std::string& name() const;

    struct Record;

private:
    explicit NamedMutex(std::shared_ptr<Record> record);
    std::shared_ptr<Record> record_;
};

}  // namespace plat
