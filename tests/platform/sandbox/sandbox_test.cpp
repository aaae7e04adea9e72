#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "testsupport/child.h"
#include "testsupport/sandbox.h"

namespace fs = std::filesystem;

// CTest kills a test that runs past its time-out: the sandbox it leaves is
// reclaimed by the next test process, and a live one never is.
TEST(Sandbox, AKilledTestsSandboxIsReclaimedALiveOneKept) {
    const std::string report = testsupport::sandboxDir() + "/holder";
    std::string dir, object;
    {
        testsupport::Child holder(SANDBOX_HOLDER, {report});
        for (int i = 0; i < 10000 && !fs::exists(report); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::ifstream in(report);
        ASSERT_TRUE(std::getline(in, dir) && std::getline(in, object));
        ASSERT_NE(dir, testsupport::sandboxDir());
        testsupport::reclaimStaleSandboxes();
        EXPECT_TRUE(fs::exists(dir));  // alive
        holder.kill(SIGKILL);
        EXPECT_EQ(holder.wait(), 128 + SIGKILL);
    }
    // A test process starting meanwhile may be reclaiming it right now (it
    // holds the owner lock, or has already removed the owner file): this one
    // then skips it, so it looks again until whoever reclaims it is done.
    testsupport::reclaimStaleSandboxes();
    for (int i = 0; i < 10000 && fs::exists(dir); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        testsupport::reclaimStaleSandboxes();
    }
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_FALSE(fs::exists(object));
    EXPECT_TRUE(fs::exists(testsupport::sandboxDir() + "/registry"));  // this test's own is live
}
