#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "log_capture.h"
#include "plat/log.h"
#include "plat/named_event.h"
#include "plat/named_mapping.h"
#include "plat/named_mutex.h"
#include "plat/named_object.h"
#include "plat/winver.h"

namespace fs = std::filesystem;
using plat::NamedMapping;
using plat::NamedMutex;
using plat::ObjectKind;
using plat::Security;

namespace {

bool exists(ObjectKind kind, const std::string& name) { return fs::exists(plat::namedObjectPath(kind, name)); }

std::unique_ptr<NamedMutex> mutexOf(const std::string& name, bool expectCreated) {
    bool created = !expectCreated;
    auto m = NamedMutex::createOrOpen(name, Security::Default, created);
    EXPECT_TRUE(m);
    EXPECT_EQ(created, expectCreated);
    return m;
}

}  // namespace

TEST(ObjectNames, SpellingsAndLimits) {
    const std::string at259(259, 'n');
    const std::string global259 = "Global\\" + std::string(252, 'n');
    struct Case {
        std::string a, b;
        bool same;
    };
    const Case cases[] = {
        {"Global\\Heap", "Heap", true},
        {"heap", "Heap", false},  // case counts, as on Windows
        {"a/b", "a_b", false},
        {"a\\b", "a/b", false},
        {at259, at259.substr(0, 258) + "m", false},  // names past the file-name limit stay apart
        {global259, std::string(252, 'n'), true},
    };
    for (const auto& c : cases) {
        const auto pa = plat::namedObjectPath(ObjectKind::Mutex, c.a);
        const auto pb = plat::namedObjectPath(ObjectKind::Mutex, c.b);
        ASSERT_FALSE(pa.empty()) << c.a;
        EXPECT_LE(fs::path(pa).filename().string().size(), 255u);
        EXPECT_EQ(pa == pb, c.same) << c.a << " / " << c.b;
    }
    EXPECT_TRUE(plat::namedObjectPath(ObjectKind::Mutex, "").empty());
    EXPECT_TRUE(plat::namedObjectPath(ObjectKind::Mutex, at259 + "n").empty());

    bool created = false;
    auto longest = NamedMutex::createOrOpen(at259, Security::Default, created);
    ASSERT_TRUE(longest);
    EXPECT_TRUE(longest->release());
    EXPECT_FALSE(NamedMutex::createOrOpen(at259 + "n", Security::Default, created));
    EXPECT_EQ(plat::lastError(), ENAMETOOLONG);
}

TEST(WindowsVersion, GlobalPrefixRule) {
    struct Case {
        bool nt;
        uint32_t major, minor;
        bool prefix;
    };
    const Case cases[] = {{true, 5, 0, false}, {true, 5, 1, true},  {true, 5, 2, true},
                          {true, 6, 0, false}, {true, 6, 1, true},  {false, 5, 1, false},
                          {true, 4, 1, false}, {false, 6, 1, false}};
    for (const auto& c : cases)
        EXPECT_EQ(plat::useGlobalPrefix(c.nt, c.major, c.minor), c.prefix) << c.nt << ' ' << c.major << '.' << c.minor;
}

TEST(WindowsVersion, FromEnvironment) {
    struct Case {
        const char* env;
        uint32_t major, minor;
    };
    const Case cases[] = {{nullptr, 5, 1}, {"6.0", 6, 0}, {"10.0", 10, 0}, {"5", 5, 1}, {"x.1", 5, 1}, {"6.1z", 5, 1}};
    for (const auto& c : cases) {
        if (c.env)
            setenv("NORVIK_WINVER", c.env, 1);
        else
            unsetenv("NORVIK_WINVER");
        const auto v = plat::emulatedWindowsVersion();
        EXPECT_TRUE(v.isNT);
        EXPECT_EQ(v.major, c.major) << (c.env ? c.env : "unset");
        EXPECT_EQ(v.minor, c.minor) << (c.env ? c.env : "unset");
    }
    unsetenv("NORVIK_WINVER");
}

TEST(NamedMutex, CreatorOwnsAndRecursesAcrossHandles) {
    auto first = mutexOf("QVTestMutex", true);
    auto second = mutexOf("Global\\QVTestMutex", false);
    EXPECT_EQ(second->wait(), NamedMutex::Wait::Acquired);  // same thread: recursion, no deadlock
    EXPECT_TRUE(first->release());
    EXPECT_TRUE(second->release());
    EXPECT_FALSE(first->release());  // both waits are undone: no longer the owner
    EXPECT_EQ(plat::lastError(), EPERM);
}

TEST(NamedMutex, ReleaseByAnotherThreadFails) {
    auto m = mutexOf("QVTestForeign", true);
    bool foreignRelease = true;
    std::thread([&] {
        bool created = true;
        auto other = NamedMutex::createOrOpen("QVTestForeign", Security::Default, created);
        foreignRelease = other->release();
    }).join();
    EXPECT_FALSE(foreignRelease);
    EXPECT_TRUE(m->release());
}

TEST(NamedMutex, EndedOwnerLeavesItAbandoned) {
    testsupport::LogCapture log;
    auto m = mutexOf("QVTestAbandon", true);
    ASSERT_TRUE(m->release());
    std::thread([] {
        bool created = true;
        auto own = NamedMutex::createOrOpen("QVTestAbandon", Security::Default, created);
        EXPECT_EQ(own->wait(), NamedMutex::Wait::Acquired);
    }).join();  // ends without releasing
    EXPECT_EQ(m->wait(), NamedMutex::Wait::Abandoned);
    const auto reports = log.matching("abandoned");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].module, plat::kLogModuleHeap);
    EXPECT_EQ(reports[0].level, plat::kLogWarning);
    EXPECT_TRUE(m->release());
    EXPECT_EQ(m->wait(), NamedMutex::Wait::Acquired);  // consistent again
    EXPECT_TRUE(m->release());
}

TEST(NamedObjects, LastCloseRemovesTheObject) {
    {
        auto a = mutexOf("QVTestGone", true);
        auto b = mutexOf("QVTestGone", false);
        ASSERT_TRUE(a->release());
        a.reset();
        EXPECT_TRUE(exists(ObjectKind::Mutex, "QVTestGone"));
    }
    EXPECT_FALSE(exists(ObjectKind::Mutex, "QVTestGone"));
    mutexOf("QVTestGone", true)->release();

    bool existed = true;
    auto mapping = NamedMapping::createOrOpen("QVTestGoneSection", 64, Security::Default, existed);
    void* view = mapping->map();
    ASSERT_TRUE(view);
    mapping.reset();  // the view keeps the section
    EXPECT_TRUE(exists(ObjectKind::Mapping, "QVTestGoneSection"));
    EXPECT_TRUE(NamedMapping::unmap(view));
    EXPECT_FALSE(exists(ObjectKind::Mapping, "QVTestGoneSection"));
    EXPECT_FALSE(NamedMapping::unmap(view));
}

TEST(NamedMapping, NewIsZeroExistingKeepsItsSize) {
    bool existed = true;
    auto a = NamedMapping::createOrOpen("QVTestSection", 10000, Security::Default, existed);
    ASSERT_TRUE(a);
    EXPECT_FALSE(existed);
    EXPECT_EQ(a->size(), 10000u);
    auto* v1 = static_cast<unsigned char*>(a->map());
    auto* v2 = static_cast<unsigned char*>(a->map());
    ASSERT_TRUE(v1 && v2);
    EXPECT_NE(v1, v2);
    for (std::size_t i = 0; i < a->size(); ++i) ASSERT_EQ(v1[i], 0) << i;
    v1[9999] = 0xA5;
    EXPECT_EQ(v2[9999], 0xA5);

    auto b = NamedMapping::createOrOpen("Global\\QVTestSection", 20000, Security::Default, existed);
    ASSERT_TRUE(b);
    EXPECT_TRUE(existed);
    EXPECT_EQ(b->size(), 10000u);  // never resized
    auto* v3 = static_cast<unsigned char*>(b->map());
    EXPECT_EQ(v3[9999], 0xA5);
    for (void* v : {static_cast<void*>(v1), static_cast<void*>(v2), static_cast<void*>(v3)})
        EXPECT_TRUE(NamedMapping::unmap(v));

    EXPECT_FALSE(NamedMapping::createOrOpen("QVTestEmpty", 0, Security::Default, existed));
}

TEST(NamedObjects, ModeBitsFollowTheSecurity) {
    const mode_t oldMask = umask(077);  // the modes must not depend on the umask
    struct Case {
        ObjectKind kind;
        Security security;
        mode_t mode;
    };
    const Case cases[] = {{ObjectKind::Mutex, Security::Default, 0600},
                          {ObjectKind::Mutex, Security::StackWide, 0660},
                          {ObjectKind::Mapping, Security::Default, 0600},
                          {ObjectKind::Mapping, Security::StackWide, 0660}};
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "QVTestMode" + std::to_string(n++);
        bool flag = false;
        std::unique_ptr<NamedMutex> m;
        std::unique_ptr<NamedMapping> s;
        if (c.kind == ObjectKind::Mutex)
            m = NamedMutex::createOrOpen(name, c.security, flag);
        else
            s = NamedMapping::createOrOpen(name, 4096, c.security, flag);
        struct stat st{};
        ASSERT_EQ(stat(plat::namedObjectPath(c.kind, name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 0777, c.mode) << name;
        EXPECT_EQ(st.st_gid, getegid()) << name;
        if (m) m->release();
    }
    umask(oldMask);
}

TEST(NamedObjects, StackWideAccessByName) {
    testsupport::LogCapture log;
    bool created = false;
    auto m = NamedMutex::createOrOpen("QVTestLater", Security::Default, created);
    ASSERT_TRUE(plat::setStackWideAccess("Global\\QVTestLater"));
    struct stat st{};
    ASSERT_EQ(stat(plat::namedObjectPath(ObjectKind::Mutex, "QVTestLater").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    m->release();

    EXPECT_FALSE(plat::setStackWideAccess("QVTestNoSuchObject"));
    const auto reports = log.matching("QVTestNoSuchObject");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].module, plat::kLogModuleHeap);
    EXPECT_EQ(reports[0].level, plat::kLogFatal);
}

TEST(NamedEvent, ProbeFollowsTheHolders) {
    EXPECT_FALSE(plat::namedEventExists("QVTestSignal"));
    bool existed = true;
    auto first = plat::NamedEvent::createOrOpen("QVTestSignal", existed);
    ASSERT_TRUE(first);
    EXPECT_FALSE(existed);
    EXPECT_TRUE(plat::namedEventExists("QVTestSignal"));
    auto second = plat::NamedEvent::createOrOpen("QVTestSignal", existed);
    EXPECT_TRUE(existed);
    first.reset();
    EXPECT_TRUE(plat::namedEventExists("QVTestSignal"));
    second.reset();
    EXPECT_FALSE(plat::namedEventExists("QVTestSignal"));
    EXPECT_FALSE(plat::NamedEvent::createOrOpen(std::string(260, 'e'), existed));
}
