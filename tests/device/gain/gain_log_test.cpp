// The controllers' buffered logs: when they reach their files, what the
// files hold once unscrambled, and what a folder that cannot be written does.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testsupport/sandbox.h"
#include "device/gain/agc.h"
#include "sgc_fixture.h"

namespace gaintest {
namespace {

namespace fs = std::filesystem;

// The NUL-terminated lines of a log file, unscrambled.
std::vector<std::string> ReadLog(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<std::string> lines;
    CQVKrypto krypto;
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != 0) continue;
        krypto.QVScrambleText(bytes.data() + start);
        lines.emplace_back(bytes.data() + start);
        start = i + 1;
    }
    EXPECT_EQ(start, bytes.size()) << "every line ends with its NUL";
    return lines;
}

class GainLogTest : public SGCTest {
protected:
    GainLogTest() : dir(fs::path(testsupport::sandboxDir()) / ("gainlogs-" + std::to_string(++s_count))) {
        fs::create_directories(dir);
    }
    std::string Directory() const { return dir.string() + "/"; }

    static inline int s_count = 0;
    fs::path dir;
    CQVKrypto krypto;
};

TEST_F(GainLogTest, FlushesWhenMoreThan15359BytesAreUsed) {
    CQVGainLogBuffer log("Size.txt", {"HEADER"}, krypto);
    const std::string line(100, 'x');  // 101 bytes with its NUL
    for (int i = 0; i < 152; ++i) log.Append(line, Directory());
    EXPECT_EQ(log.used(), 152u * 101);
    EXPECT_FALSE(fs::exists(dir / "Size.txt"));
    log.Append(line, Directory());
    EXPECT_EQ(log.used(), 0u);
    const auto lines = ReadLog(dir / "Size.txt");
    ASSERT_EQ(lines.size(), 154u);
    EXPECT_EQ(lines.front(), "HEADER");
    EXPECT_EQ(lines.back(), line);

    // Scrambled on disk: no line is there in clear.
    std::ifstream in(dir / "Size.txt", std::ios::binary);
    const std::string raw{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(raw.find("HEADER"), std::string::npos);
}

TEST_F(GainLogTest, FlushesOnceASecondHasPassedWithTheHeaderOnlyInANewFile) {
    CQVGainLogBuffer log("Time.txt", {"H1", "H2"}, krypto);
    log.Append("first", Directory());
    clock.advance(1000);
    EXPECT_FALSE(log.IsDue(plat::tickCount()));
    clock.advance(1);
    EXPECT_TRUE(log.IsDue(plat::tickCount()));
    log.Append("second", Directory());
    EXPECT_EQ(ReadLog(dir / "Time.txt"), (std::vector<std::string>{"H1", "H2", "first"}));
    clock.advance(1001);
    log.Append("third", Directory());
    EXPECT_EQ(ReadLog(dir / "Time.txt"), (std::vector<std::string>{"H1", "H2", "first", "second"}));
    log.Flush(Directory());
    EXPECT_EQ(ReadLog(dir / "Time.txt"), (std::vector<std::string>{"H1", "H2", "first", "second", "third"}));
}

TEST_F(GainLogTest, AFullFileMovesAsideAndTheNewOneStartsWithItsHeader) {
    {
        std::ofstream big(dir / "Full.txt", std::ios::binary);
        big << std::string(kQVGainLogRotateBytes + 1, 'z');
    }
    CQVGainLogBuffer log("Full.txt", {"HEADER"}, krypto);
    log.Append("line", Directory());
    log.Flush(Directory());
    EXPECT_EQ(fs::file_size(dir / "Full1.txt"), kQVGainLogRotateBytes + 1);
    EXPECT_EQ(ReadLog(dir / "Full.txt"), (std::vector<std::string>{"HEADER", "line"}));
}

TEST_F(GainLogTest, AMissingFolderDropsTheLinesAndIsReportedOnce) {
    CQVGainLogBuffer log("Lost.txt", {"HEADER"}, krypto);
    const std::string missing = (dir / "absent").string() + "/";
    for (int second = 0; second < 3; ++second) {
        log.Append("line", missing);
        clock.advance(1001);
        log.Append("line", missing);
        EXPECT_EQ(log.used(), 5u) << "only the line after the flush is kept";
    }
    EXPECT_EQ(log.failuresReported(), 1);
    EXPECT_FALSE(fs::exists(dir / "absent"));
}

TEST_F(GainLogTest, TheControllerLogsEachFrameAtLevelTwo) {
    auto sgc = Make();
    sgc->QVSetLogParams(1, Directory().c_str());
    auto item = Item({{0, 127}});
    item->frameNumber = 7;
    sgc->QVGainControlRun(7, *item, true);
    sgc.reset();
    EXPECT_FALSE(fs::exists(dir / "SGCInfoLog.txt")) << "nothing below level 2";

    sgc = Make();
    sgc->QVSetLogParams(2, Directory().c_str());
    sgc->QVSetLogParams(2, nullptr);  // keeps the directory
    EXPECT_EQ(sgc->logDirectory(), Directory());
    item = Item({{10, 20}, {0, 107}});
    for (uint32_t frame = 1; frame <= 2; ++frame) {
        item->frameNumber = frame;
        sgc->QVGainControlRun(frame, *item, true);
    }
    sgc.reset();  // flushes both logs

    const auto info = ReadLog(dir / "SGCInfoLog.txt");
    ASSERT_EQ(info.size(), 3u);
    EXPECT_EQ(info[0].rfind("         TID,     TICK, FRAME, FRQ,", 0), 0u);
    // 2026-01-01 00:00 UTC with the logs' hour shift; the tick of the clock.
    EXPECT_EQ(info[1].rfind("260101190000,      3e8,     1,", 0), 0u) << info[1];
    EXPECT_NE(info[1].find(" 0x5301,    00,"), std::string::npos) << "gain coarse, stability 0: " << info[1];
    EXPECT_NE(info[1].find(",  107,    0,    0,"), std::string::npos) << "bin 0 normalised: " << info[1];
    EXPECT_EQ(info[1].substr(info[1].size() - 11), ",  SGC V1.A");
    EXPECT_NE(info[2].find(" 0x5302,"), std::string::npos) << "then the phase-search start: " << info[2];

    const auto registers = ReadLog(dir / "RegistersLog.txt");
    ASSERT_EQ(registers.size(), 6u + 2 * 3);  // header, then per frame its number and two lines of 16
    EXPECT_EQ(registers[0], "SFRAME");
    EXPECT_EQ(registers[5], " ");
    EXPECT_EQ(registers[6], "     1");
    EXPECT_EQ(registers[7].size(), 16u * 3);
    EXPECT_EQ(registers[8].size(), 16u * 3);
    EXPECT_EQ(registers[9], "     2");
}

TEST_F(GainLogTest, TheAGCLogsEachFramesSettingsAndShares) {
    auto agc = std::make_unique<CQVAGC>(QVGainControlSetup{chip.get(), &block.record, nullptr, nullptr}, QVAGCTuning{});
    agc->QVSetLogParams(2, Directory().c_str());
    auto item = Item({{0, 10}, {1, 20}, {2, 30}, {3, 40}});
    item->frameNumber = 5;
    agc->QVGainControlGetRegisterSnapshot(*item);
    agc->QVGainControlRun(5, *item, true);
    agc.reset();  // flushes the info log

    const auto info = ReadLog(dir / "AGCInfoLog.txt");
    ASSERT_EQ(info.size(), 2u);
    EXPECT_EQ(info[0],
              "         TID,     TICK, FRAME, FRQ, PHS, DRV, GA1, GA2, OFF, RFH, RFL, Z, BIN0, BIN1, BIN2, BIN3, "
              "BIN4, BIN5, BIN6, BIN7");
    char settings[128];
    std::snprintf(settings, sizeof settings, "%3d, %3d, %3d, %3d, %3d, %3d, %3d, %3d, %1d,", item->frequency,
                  item->phase, item->drive, item->gain1, item->gain2, item->offset, item->referenceHigh,
                  item->referenceLow, int(item->zBit));
    EXPECT_EQ(info[1].rfind("260101190000,      3e8,     5, ", 0), 0u) << info[1];
    EXPECT_NE(info[1].find(settings), std::string::npos) << "the item's snapshot: " << info[1];
    EXPECT_EQ(info[1].substr(info[1].find(settings) + std::strlen(settings)),
              "   10,   20,   30,   40,    0,    0,    0,    0")
        << "shares of the 8 bins";
    EXPECT_FALSE(fs::exists(dir / "RegistersLog.txt")) << "the AGC keeps no registers log";
}

TEST_F(GainLogTest, ADirectoryThatClimbsOutIsRefused) {
    auto sgc = Make();
    sgc->QVSetLogParams(2, Directory().c_str());
    for (const char* bad : {"/tmp/../etc/", "C:\\Logs\\..\\x", ".."}) {
        sgc->QVSetLogParams(2, bad);
        EXPECT_EQ(sgc->logDirectory(), Directory()) << bad;
    }
    sgc->QVSetLogParams(2, "C:\\Logs\\a..b");
    EXPECT_EQ(sgc->logDirectory(), "C:\\Logs\\a..b\\");
}

}  // namespace
}  // namespace gaintest
