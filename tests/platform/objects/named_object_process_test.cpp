#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "log_capture.h"
#include "plat/named_event.h"
#include "plat/named_mapping.h"
#include "plat/named_mutex.h"
#include "plat/named_object.h"
#include "testsupport/child.h"
#include "testsupport/sandbox.h"

using plat::NamedMapping;
using plat::NamedMutex;
using plat::ObjectKind;
using plat::Security;

namespace {

// A section of 4096 bytes shared with the helper process.
class SharedSection {
public:
    explicit SharedSection(const std::string& name) {
        bool existed = true;
        mapping_ = NamedMapping::createOrOpen(name, 4096, Security::Default, existed);
        EXPECT_FALSE(existed);
        base_ = static_cast<unsigned char*>(mapping_->map());
    }
    ~SharedSection() { NamedMapping::unmap(base_); }

    std::atomic<uint64_t>& word(int i) { return reinterpret_cast<std::atomic<uint64_t>*>(base_)[i]; }
    std::atomic<uint8_t>& byte(int i) { return *reinterpret_cast<std::atomic<uint8_t>*>(base_ + i); }
    unsigned char* base() const { return base_; }

private:
    std::unique_ptr<NamedMapping> mapping_;
    unsigned char* base_ = nullptr;
};

// Waits for another process's step (not a time-out under test: the bound
// only keeps a broken helper from hanging the run).
template <class Pred>
bool eventually(Pred pred) {
    for (int i = 0; i < 10000; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

}  // namespace

TEST(NamedObjectsAcrossProcesses, MutualExclusionOnASharedCounter) {
    SharedSection section("QVTestCounter");
    constexpr int kPerChild = 3000;
    testsupport::Child a(OBJECT_HELPER, {"count", "QVTestCounterMutex", "QVTestCounter", std::to_string(kPerChild)});
    testsupport::Child b(OBJECT_HELPER, {"count", "QVTestCounterMutex", "QVTestCounter", std::to_string(kPerChild)});
    EXPECT_EQ(a.wait(), 0);
    EXPECT_EQ(b.wait(), 0);
    EXPECT_EQ(section.word(0).load(), 2u * kPerChild);
}

TEST(NamedObjectsAcrossProcesses, KilledOwnerLeavesTheMutexAbandoned) {
    testsupport::LogCapture log;
    SharedSection section("QVTestHoldFlag");
    testsupport::Child child(OBJECT_HELPER, {"hold", "QVTestHeld", "QVTestHoldFlag"});
    ASSERT_TRUE(eventually([&] { return section.byte(8).load() == 1; }));

    bool created = true;
    auto m = NamedMutex::createOrOpen("QVTestHeld", Security::Default, created);
    ASSERT_TRUE(m);
    EXPECT_FALSE(created);
    auto waiter = std::async(std::launch::async, [&] {
        auto result = m->wait();
        m->release();
        return result;
    });
    child.kill(SIGKILL);
    EXPECT_EQ(child.wait(), 128 + SIGKILL);
    EXPECT_EQ(waiter.get(), NamedMutex::Wait::Abandoned);
    EXPECT_EQ(log.matching("abandoned").size(), 1u);
}

TEST(NamedObjectsAcrossProcesses, ObjectsDieWithTheirLastHolder) {
    for (int round = 0; round < 2; ++round) {
        testsupport::Child child(OBJECT_HELPER, {"leave", "QVTestLeft", "QVTestLeftSection"});
        EXPECT_EQ(child.wait(), 13) << round;  // every round starts afresh
    }
    bool created = false;
    auto m = NamedMutex::createOrOpen("QVTestLeft", Security::Default, created);
    EXPECT_TRUE(created);
    bool existed = true;
    auto s = NamedMapping::createOrOpen("QVTestLeftSection", 4096, Security::Default, existed);
    EXPECT_FALSE(existed);
    auto* view = static_cast<unsigned char*>(s->map());
    ASSERT_TRUE(view);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(view[i], 0) << i;
    NamedMapping::unmap(view);
    m->release();
}

TEST(NamedObjectsAcrossProcesses, ViewsAtTheirOwnAddressesShareWrites) {
    SharedSection section("QVTestViews");
    testsupport::Child child(OBJECT_HELPER, {"view", "QVTestViews"});
    ASSERT_TRUE(eventually([&] { return section.word(3).load() == 7; }));
    EXPECT_NE(section.word(2).load(), reinterpret_cast<uintptr_t>(section.base()));
    section.word(4).store(9);
    EXPECT_EQ(child.wait(), 0);
}

namespace {

constexpr uid_t kNobody = 65534;

// A file in /dev/shm made, as it would be by another local account, before
// the stack opens the name: by user `nobody` in a forked child when the test
// runs as root (with `group` as its group), else by this account. With a
// `lock` (LOCK_SH: a live holder, LOCK_EX: a guard held) the child keeps
// that flock on it until the squat ends.
class Squat {
public:
    Squat(const std::string& path, mode_t mode, bool asNobody, gid_t group, int lock) : path_(path) {
        int ready[2];
        if (pipe(ready) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            if (asNobody && (setgroups(0, nullptr) != 0 || setgid(group) != 0 || setuid(kNobody) != 0)) _exit(2);
            const std::string shm = path.substr(std::string("/dev/shm").size());
            const int fd = shm_open(shm.c_str(), O_RDWR | O_CREAT | O_EXCL, mode);
            if (fd < 0 || fchmod(fd, mode) != 0 || ftruncate(fd, 4096) != 0) _exit(3);
            if (lock && flock(fd, lock) != 0) _exit(4);
            const char one = 1;
            if (write(ready[1], &one, 1) != 1) _exit(5);
            if (lock) pause();
            _exit(0);
        }
        close(ready[1]);
        char got = 0;
        made_ = pid_ > 0 && read(ready[0], &got, 1) == 1;
        close(ready[0]);
    }
    ~Squat() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        unlink(path_.c_str());
    }
    bool made() const { return made_; }

private:
    std::string path_;
    pid_t pid_ = -1;
    bool made_ = false;
};

// Runs `body` with the named objects of a namespace of its own, so that a
// squatted guard stays out of the other cases.
template <class Body>
void inNamespace(const std::string& ns, Body body) {
    const std::string previous = std::getenv("NORVIK_OBJECT_NAMESPACE");
    setenv("NORVIK_OBJECT_NAMESPACE", ns.c_str(), 1);
    body();
    setenv("NORVIK_OBJECT_NAMESPACE", previous.c_str(), 1);
}

}  // namespace

// Another local account that makes the stack's object files first (or makes
// them readable) must neither take the objects over nor hang the stack: such
// a file is refused and reported, and left as it is. A stack-wide object of
// another account of the stack's own group is shared as before.
TEST(NamedObjectsAcrossAccounts, ForeignObjectFilesAreRefusedAndReported) {
    const bool root = geteuid() == 0;
    enum class Use { Mutex, Mapping, Event, Guard, OpenUp };
    struct Case {
        const char* what;
        Use use;
        mode_t mode;
        bool asNobody;
        bool groupIsOurs;  // the squatter's group is this process's group
        int lock;
        const char* refusal;  // nullptr: the object is shared
    };
    const Case cases[] = {
        {"private mutex of another account", Use::Mutex, 0600, true, false, LOCK_SH, "belongs to another account"},
        {"mapping open to everybody", Use::Mapping, 0666, true, false, LOCK_SH, "grants other accounts access"},
        {"mapping of another group", Use::Mapping, 0660, true, false, 0, "shared with another group"},
        {"event of another account", Use::Event, 0600, true, false, LOCK_SH, "belongs to another account"},
        {"guard touched by another account", Use::Guard, 0644, true, false, 0, "grants other accounts access"},
        {"guard held by another account", Use::Guard, 0660, true, false, LOCK_EX, "shared with another group"},
        {"own mutex made readable by others", Use::Mutex, 0604, false, true, 0, "grants other accounts access"},
        {"stack-wide access to a mapping of another account", Use::OpenUp, 0600, true, false, LOCK_SH,
         "belongs to another account"},
        {"stack-wide mapping of our group", Use::Mapping, 0660, true, true, LOCK_SH, nullptr},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.asNobody && !root) continue;  // needs root to play the other account
        inNamespace(testsupport::objectNamespace() + "_" + std::to_string(n++), [&] {
            const ObjectKind kind = c.use == Use::Mutex ? ObjectKind::Mutex
                                    : c.use == Use::Event ? ObjectKind::Event
                                                          : ObjectKind::Mapping;
            const std::string path = c.use == Use::Guard
                                         ? "/dev/shm/" + std::string(std::getenv("NORVIK_OBJECT_NAMESPACE")) + ".guard"
                                         : plat::namedObjectPath(kind, "QVTestSquat");
            Squat squat(path, c.mode, c.asNobody, c.groupIsOurs ? getegid() : kNobody, c.lock);
            ASSERT_TRUE(squat.made());
            struct stat before{};
            ASSERT_EQ(stat(path.c_str(), &before), 0);

            testsupport::LogCapture log;
            bool flag = false;
            std::unique_ptr<NamedMutex> mutex;
            std::unique_ptr<NamedMapping> mapping;
            std::unique_ptr<plat::NamedEvent> event;
            switch (c.use) {
            case Use::Mutex: mutex = NamedMutex::createOrOpen("QVTestSquat", Security::Default, flag); break;
            case Use::Guard:
            case Use::Mapping: mapping = NamedMapping::createOrOpen("QVTestSquat", 4096, Security::StackWide, flag); break;
            case Use::OpenUp: EXPECT_FALSE(plat::setStackWideAccess("QVTestSquat")); break;
            case Use::Event:
                event = plat::NamedEvent::createOrOpen("QVTestSquat", flag);
                EXPECT_FALSE(plat::namedEventExists("QVTestSquat"));
                break;
            }
            const bool opened = mutex || mapping || event;
            struct stat after{};
            ASSERT_EQ(stat(path.c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino);  // neither replaced
            EXPECT_EQ(after.st_size, before.st_size);  // nor emptied
            EXPECT_EQ(after.st_mode, before.st_mode);  // nor opened up
            EXPECT_EQ(after.st_gid, before.st_gid);
            if (!c.refusal) {
                EXPECT_TRUE(opened);
                EXPECT_TRUE(flag);  // the live object, not a new one
                EXPECT_TRUE(log.entries().empty());
                return;
            }
            EXPECT_FALSE(opened);
            EXPECT_EQ(plat::lastError(), EACCES);
            const auto reports = log.matching(path);
            ASSERT_FALSE(reports.empty());
            EXPECT_NE(reports[0].text.find(c.refusal), std::string::npos) << reports[0].text;
            EXPECT_EQ(reports[0].module, plat::kLogModuleHeap);
            EXPECT_EQ(reports[0].level, plat::kLogCritical);
        });
    }
}
