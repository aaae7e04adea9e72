#include "testsupport/sandbox.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <unistd.h>

namespace fs = std::filesystem;

namespace testsupport {
namespace {
std::string g_dir;
std::string g_namespace;
pid_t g_owner = 0;
}  // namespace

const std::string& sandboxDir() { return g_dir; }
const std::string& objectNamespace() { return g_namespace; }

void setUpSandbox() {
    if (!g_dir.empty()) return;
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/norvik-test-XXXXXX";
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    g_dir = templ;
    g_owner = getpid();
    g_namespace = "nt" + std::to_string(getpid()) + "_" + fs::path(g_dir).filename().string().substr(12);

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
    for (const auto& e : fs::directory_iterator("/dev/shm", ec)) {
        if (e.path().filename().string().find(g_namespace) != std::string::npos) fs::remove(e.path(), ec);
    }
    if (!std::getenv("NORVIK_TEST_KEEP_SANDBOX")) fs::remove_all(g_dir, ec);
    g_dir.clear();
}

}  // namespace testsupport
