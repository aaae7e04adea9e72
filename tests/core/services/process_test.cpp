#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/status.h"
#include "testsupport/child.h"
#include "testsupport/sandbox.h"

namespace {

int readStatus(const std::filesystem::path& file) {
    std::ifstream in(file);
    int status = 1;
    in >> status;
    return status;
}

bool waitForFile(const std::filesystem::path& file) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(file)) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(ServicesProcesses, TwentyFiveManagersRunAndTheTwentySixthFindsNoTraceSlot) {
    const std::filesystem::path dir = std::filesystem::path(testsupport::sandboxDir()) / "peers";
    std::filesystem::create_directories(dir);
    std::vector<std::unique_ptr<testsupport::Child>> children;
    for (int i = 0; i < 25; ++i) {
        children.push_back(std::make_unique<testsupport::Child>(MANAGER_PEER, std::vector<std::string>{dir, std::to_string(i)}));
        // One at a time, so that each has its slot before the next starts.
        ASSERT_TRUE(waitForFile(dir / (std::to_string(i) + ".status"))) << i;
        EXPECT_EQ(readStatus(dir / (std::to_string(i) + ".status")), QV_OK) << i;
    }
    testsupport::Child last(MANAGER_PEER, {dir, "25"});
    EXPECT_EQ(last.wait(), 1);
    EXPECT_EQ(readStatus(dir / "25.status"), QV_INITALIZE_FAILED);

    std::ofstream(dir / "release").put('\n');
    for (auto& child : children) EXPECT_EQ(child->wait(), 0);
}

// This sandbox's named objects in /dev/shm, but for the namespace's guard
// file, which the platform keeps.
std::set<std::string> namedObjects() {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm")) {
        const std::string name = entry.path().filename().string();
        if (name.find(testsupport::objectNamespace()) != std::string::npos && !name.ends_with(".guard"))
            names.insert(name);
    }
    return names;
}

TEST(ServicesProcesses, ExitWithAnOpenManagerIsCleanAndLeavesNoObjects) {
    const std::filesystem::path dir = std::filesystem::path(testsupport::sandboxDir()) / "exit";
    std::filesystem::create_directories(dir);
    const std::set<std::string> before = namedObjects();
    testsupport::Child peer(MANAGER_PEER, {dir, "0", "exit"});
    // Under the sanitizers an invalid access at exit makes the status non-zero.
    EXPECT_EQ(peer.wait(), 0);
    EXPECT_EQ(readStatus(dir / "0.status"), QV_OK);
    EXPECT_EQ(namedObjects(), before);
}

// A process whose stack has a thread that does not end still ends: the exit
// handler's close gives up after its limit, once.
TEST(ServicesProcesses, ExitWithAThreadThatDoesNotEndEndsAfterTheCloseLimit) {
    const std::filesystem::path dir = std::filesystem::path(testsupport::sandboxDir()) / "exit-stuck";
    std::filesystem::create_directories(dir);
    // The process ends with the threads that were not joined, as the stack
    // leaves them: a thread sanitizer must not count them as leaks.
    const char* sanitizer = std::getenv("TSAN_OPTIONS");
    const std::string before = sanitizer ? sanitizer : "";
    setenv("TSAN_OPTIONS", (before + ":report_thread_leaks=0").c_str(), 1);
    testsupport::Child peer(MANAGER_PEER, {dir, "0", "exit-stuck"});
    setenv("TSAN_OPTIONS", before.c_str(), 1);
    EXPECT_EQ(peer.wait(), 0);
    EXPECT_EQ(readStatus(dir / "0.status"), QV_OK);
}

// A client that exits from its own callback ends: the exit handler closes
// the manager without waiting for the thread the process exits on.
TEST(ServicesProcesses, ExitFromTheCallbackEndsTheProcess) {
    const std::filesystem::path dir = std::filesystem::path(testsupport::sandboxDir()) / "callback-exit";
    std::filesystem::create_directories(dir);
    testsupport::Child peer(MANAGER_PEER, {dir, "0", "exit-in-callback"});
    EXPECT_EQ(peer.wait(), 7);
}

TEST(ServicesProcesses, ADamagedKeyFileFailsTheStartAndIsNotReadAgain) {
    const std::filesystem::path dir = std::filesystem::path(testsupport::sandboxDir()) / "damaged";
    std::filesystem::create_directories(dir);
    const std::filesystem::path keys = dir / "norvik.keys";
    std::ofstream(keys, std::ios::binary) << std::string(4188, 'x');
    setenv("NORVIK_KEY_FILE", keys.c_str(), 1);
    testsupport::Child peer(MANAGER_PEER, {dir, "0", "again"});
    unsetenv("NORVIK_KEY_FILE");
    ASSERT_TRUE(waitForFile(dir / "0.status"));
    EXPECT_EQ(readStatus(dir / "0.status"), QV_INITALIZE_FAILED);
    // Removed, the file would be made afresh on a new read: the failure
    // stays with the process instead of being tried for every image.
    std::filesystem::remove(keys);
    std::ofstream(dir / "again").put('\n');
    ASSERT_TRUE(waitForFile(dir / "0.again"));
    EXPECT_EQ(readStatus(dir / "0.again"), QV_INITALIZE_FAILED);
    EXPECT_FALSE(std::filesystem::exists(keys));
    EXPECT_EQ(peer.wait(), 1);
}

}  // namespace
