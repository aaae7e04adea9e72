#include "testsupport/sandbox.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace testsupport {
namespace {
std::string g_dir;
std::string g_namespace;
pid_t g_owner = 0;
int g_ownerLock = -1;

// Every live sandbox holds an exclusive flock on this file for its process's
// life; the file names the sandbox's object namespace.
constexpr const char* kOwnerFile = ".owner";
constexpr std::string_view kPrefix = "norvik-test-";

std::string tempRoot() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

void removeObjects(const std::string& ns) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/dev/shm", ec)) {
        if (e.path().filename().string().starts_with(ns)) fs::remove(e.path(), ec);
    }
}

// Takes the flock before the file gets its name, so that no reclaimer ever
// finds the owner file of a live sandbox unlocked.
void holdOwnerFile() {
    const std::string staged = g_dir + "/.owner-staged";
    g_ownerLock = open(staged.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (g_ownerLock < 0 || flock(g_ownerLock, LOCK_EX) != 0) throw std::runtime_error("cannot lock the sandbox");
    if (write(g_ownerLock, g_namespace.data(), g_namespace.size()) != ssize_t(g_namespace.size()) ||
        rename(staged.c_str(), (g_dir + "/" + kOwnerFile).c_str()) != 0)
        throw std::runtime_error("cannot name the sandbox's owner");
}

}  // namespace

const std::string& sandboxDir() { return g_dir; }
const std::string& objectNamespace() { return g_namespace; }

void reclaimStaleSandboxes() {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(tempRoot(), ec)) {
        const std::string name = e.path().filename().string();
        struct stat st{};
        if (!name.starts_with(kPrefix) || lstat(e.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != geteuid())
            continue;
        const std::string owner = (e.path() / kOwnerFile).string();
        const int fd = open(owner.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;  // being set up, or kept on purpose
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            char ns[128];
            const ssize_t n = read(fd, ns, sizeof ns);
            if (n > 0) removeObjects(std::string(ns, std::size_t(n)));
            fs::remove_all(e.path(), ec);
        }
        close(fd);
    }
}

void setUpSandbox() {
    if (!g_dir.empty()) return;
    // What tests killed by CTest (on a time-out) left behind.
    reclaimStaleSandboxes();
    std::string templ = tempRoot() + "/" + std::string(kPrefix) + "XXXXXX";
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    g_dir = templ;
    g_owner = getpid();
    g_namespace = "nt" + std::to_string(getpid()) + "_" + fs::path(g_dir).filename().string().substr(12);
    holdOwnerFile();

    struct Var { const char* name; const char* sub; };
    const Var dirs[] = {
        {"NORVIK_REGISTRY_DIR", "registry"}, {"NORVIK_DEVICE_DIR", "devices"},
        {"NORVIK_SERIAL_DIR", "serial"},     {"NORVIK_DRIVE_ROOT", "drives"},
        {"NORVIK_UNC_ROOT", "unc"},          {"XDG_STATE_HOME", "state"},
        {"XDG_RUNTIME_DIR", "runtime"},      {"NORVIK_KEY_FILE_DIR", "keys"},
    };
    for (const auto& v : dirs) {
        fs::path p = fs::path(g_dir) / v.sub;
        fs::create_directories(p);
        fs::permissions(p, fs::perms::owner_all);
        setenv(v.name, p.c_str(), 1);
    }
    setenv("NORVIK_OBJECT_NAMESPACE", g_namespace.c_str(), 1);
}

void tearDownSandbox() {
    if (g_dir.empty() || getpid() != g_owner) return;
    std::error_code ec;
    // Named objects of this namespace that a test left behind.
    removeObjects(g_namespace);
    if (std::getenv("NORVIK_TEST_KEEP_SANDBOX"))
        fs::remove(fs::path(g_dir) / kOwnerFile, ec);  // kept: no later run reclaims it
    else
        fs::remove_all(g_dir, ec);
    close(g_ownerLock);
    g_ownerLock = -1;
    g_dir.clear();
}

}  // namespace testsupport
