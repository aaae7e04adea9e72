// The assembled stack: a services manager made by this stack's factory runs
// a real sensor manager on an emulated Plessor board, and two processes
// share one emulated sensor through the focus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/servicesmgr.h"
#include "emu/board_host.h"
#include "plat/clock.h"
#include "stack/manager_factory.h"
#include "testsupport/child.h"
#include "testsupport/sandbox.h"

namespace {

// Polls, on the real clock, until `done` or about `limitMs` have passed.
template <typename F>
bool Eventually(F done, int limitMs = 10000) {
    for (int waited = 0; waited < limitMs; waited += 5) {
        if (done()) return true;
        plat::sleepMs(5);
    }
    return done();
}

TEST(StackManagers, AServicesManagerDrivesTheSensorThroughItsSensorManager) {
    emu::Emulator emulator{emu::Publishing::InProcess};
    std::string why;
    ASSERT_TRUE(emulator.AddBoard("usb:QLUSB-0:plessor", &why)) << why;
    emu::Board& board = emulator.board(0).board();
    CQVStackManagerFactory factory;
    CQVServicesMgr manager(&factory);
    ASSERT_EQ(manager.QVCreate(), QV_OK);
    const uint64_t resets = board.stats().masterResets;
    ASSERT_EQ(manager.QVOpenSensor(nullptr, QV_ACCESS_SHARED), QV_OK);
    // The sensor thread verifies the chip (its register set and a master
    // reset) and then polls for a finger.
    EXPECT_TRUE(Eventually([&] { return board.stats().masterResets > resets && board.stats().registerBlocks >= 2; }));
    // The close runs the stop hand-shake with the real managers.
    EXPECT_EQ(manager.QVClose(), QV_OK);
    EXPECT_FALSE(board.powered());
}

std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool HasLine(const std::string& path, const std::string& prefix) {
    const auto lines = Lines(path);
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

std::string LineOf(const std::string& path, const std::string& prefix) {
    for (const std::string& line : Lines(path))
        if (line.rfind(prefix, 0) == 0) return line;
    return {};
}

TEST(StackManagers, TwoProcessesShareOneSensorThroughTheFocus) {
    emu::Emulator emulator{emu::Publishing::Socket};
    std::string why;
    ASSERT_TRUE(emulator.AddBoard("usb:QLUSB-0:plessor", &why)) << why;
    emu::Board& board = emulator.board(0).board();
    const std::string first = testsupport::sandboxDir() + "/first.txt";
    const std::string second = testsupport::sandboxDir() + "/second.txt";

    testsupport::Child a(SENSOR_WATCH, {"--touches", "1", "--seconds", "20", "--out", first});
    ASSERT_TRUE(Eventually([&] { return HasLine(first, "chip verified"); })) << "the first process drives nothing";
    // The second process waits for the focus; the first one's sensor thread
    // gives it up, and the second one's verifies the chip for itself.
    testsupport::Child b(SENSOR_WATCH, {"--touches", "1", "--seconds", "20", "--take-focus", "--out", second});
    ASSERT_TRUE(Eventually([&] { return HasLine(second, "chip verified"); })) << "the second process drives nothing";
    EXPECT_TRUE(Eventually([&] { return HasLine(first, "focus lost"); }));
    EXPECT_TRUE(HasLine(second, "focus taken"));

    // Calibrated and idle: the duty cycle has powered the sensor down.
    EXPECT_TRUE(Eventually([&] { return !board.powered(); }));
    board.PlaceFinger();
    EXPECT_TRUE(Eventually([&] { return HasLine(second, "finger on") && HasLine(first, "finger on"); }));
    plat::sleepMs(300);
    board.LiftFinger();
    EXPECT_EQ(b.wait(), 0);
    EXPECT_EQ(a.wait(), 0);
    if (HasFailure())
        for (const std::string& path : {first, second})
            for (const std::string& line : Lines(path)) std::fprintf(stderr, "%s: %s\n", path.c_str(), line.c_str());
    // Both saw the touch in the shared block; only the driving process got frames.
    EXPECT_EQ(LineOf(first, "finger off"), "finger off: 0 frames, 0 stable, frames 0 to 0");
    const std::string driven = LineOf(second, "finger off");
    EXPECT_EQ(driven.rfind("finger off: ", 0), 0u);
    EXPECT_NE(driven.rfind("finger off: 0 frames", 0), 0u) << driven;
}

}  // namespace
