#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "plat/secure_file.h"
#include "testsupport/sandbox.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> entriesOf(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
}

std::string contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(SecureFile, MadeOnceWithItsModeAndNeverReplaced) {
    const fs::path dir = fs::path(testsupport::sandboxDir()) / "secure" / "once";
    const std::string path = (dir / "norvik.keys").string();
    const uint8_t first[] = {'k', 'e', 'y', '1'};
    const uint8_t second[] = {'k', 'e', 'y', '2'};
    const mode_t oldMask = umask(0);
    EXPECT_EQ(plat::createFileExclusive(path, first, sizeof first), plat::CreateResult::Created);
    umask(oldMask);
    EXPECT_EQ(plat::createFileExclusive(path, second, sizeof second), plat::CreateResult::AlreadyExists);
    EXPECT_EQ(contentOf(path), "key1");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(entriesOf(dir), std::vector<std::string>{"norvik.keys"});
}

// A process that dies while it writes the file (here: past its file-size
// limit, as surely as by SIGKILL) leaves neither the file nor a temporary.
TEST(SecureFile, ADeathMidWriteLeavesNothing) {
    const fs::path dir = fs::path(testsupport::sandboxDir()) / "secure" / "killed";
    fs::create_directories(dir);
    const std::string path = (dir / "norvik.keys").string();
    const pid_t pid = fork();
    if (pid == 0) {
        const rlimit noCore{0, 0};
        const rlimit small{1024, 1024};
        setrlimit(RLIMIT_CORE, &noCore);
        setrlimit(RLIMIT_FSIZE, &small);
        signal(SIGXFSZ, SIG_DFL);
        const std::vector<uint8_t> keys(8192, 0x42);
        plat::createFileExclusive(path, keys.data(), keys.size());
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    EXPECT_EQ(entriesOf(dir), std::vector<std::string>{});
}

}  // namespace
