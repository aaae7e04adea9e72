#pragma once
// The lifetime of named objects, emulated with flock on their shared-memory
// files:
// - every decision to create, open or remove an object of a namespace is
//   taken under that namespace's guard (an exclusive flock on its guard file,
//   plus a process mutex, since flock does not exclude threads that share an
//   open file);
// - every process holding an object keeps a shared flock on its own open of
//   the object's file;
// - under the guard, an exclusive flock that succeeds at once proves that no
//   process holds the object: a creator then starts it afresh, a closer
//   removes it. A process that dies loses its flocks with it, so whatever it
//   left is found unheld and started afresh by the next creator.
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "plat/named_object.h"

namespace plat::detail {

class ObjectGuard {
public:
    ObjectGuard();
    ~ObjectGuard();
    ObjectGuard(const ObjectGuard&) = delete;
    ObjectGuard& operator=(const ObjectGuard&) = delete;

    bool held() const { return fd_ >= 0; }

private:
    std::unique_lock<std::mutex> local_;
    int fd_ = -1;
};

class SharedObject {
public:
    // Under a held guard: creates the object with `size` zero bytes and
    // `security`, or opens the live one as it is. nullptr on failure, with
    // lastError() set.
    // `displayName` is the object's name as the stack gave it, for reports.
    static std::unique_ptr<SharedObject> open(const ObjectGuard& guard, std::string shmName,
                                              std::string_view displayName, std::size_t size,
                                              Security security);

    // Gives up this process's hold; the last holder removes the object.
    // Takes the guard itself.
    ~SharedObject();

    int fd() const { return fd_; }
    std::size_t size() const { return size_; }
    bool existed() const { return existed_; }
    const std::string& shmName() const { return shmName_; }

    bool setStackWide(std::string_view displayName);
    // Gives up the hold while the caller already holds the guard.
    void close(const ObjectGuard& guard);

private:
    SharedObject(std::string shmName, int fd, std::size_t size, bool existed);

    std::string shmName_;
    int fd_;
    std::size_t size_;
    bool existed_;
};

// Whether an existing object file may be used: this account's alone, or
// shared with this process's group only. Otherwise false (lastError EACCES),
// reported through the log.
bool trusted(int fd, const std::string& shmName);

// Applies stack-wide access to an open object file; reports a failure.
bool applyStackWide(int fd, std::string_view displayName);

}  // namespace plat::detail
