// The foil decision, the data line and the info log, without a sensor.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "device/foil/foil_check.h"
#include "testsupport/sandbox.h"

namespace {

namespace fs = std::filesystem;

TEST(FoilDecision, WhiteRatioOfTheTwoFrames) {
    struct Row {
        uint32_t white1, white2, ratio;
        bool foil;
    };
    const Row rows[] = {
        {1000, 1200, 83, true},  {1000, 1300, 76, false}, {1000, 0, 100, true},   {0, 0, 100, true},
        {3072, 3600, 85, true},  {800, 1000, 80, true},   {799, 1000, 79, false}, {0, 16383, 0, false},
        {3072, 1000, 307, true},
    };
    for (const Row& row : rows) {
        const QVFoilDecision decision = QVDecideFoil(row.white1, row.white2);
        EXPECT_EQ(decision.ratio, row.ratio) << row.white1 << "/" << row.white2;
        EXPECT_EQ(decision.foil, row.foil) << row.white1 << "/" << row.white2;
    }
}

class FoilInfoLog : public ::testing::Test {
protected:
    FoilInfoLog() : dir(fs::path(testsupport::sandboxDir()) / ("foillog-" + std::to_string(++s_count))) {
        fs::create_directories(dir);
    }
    std::string Read(const char* name) const {
        std::ifstream in(dir / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    static inline int s_count = 0;
    fs::path dir;
};

TEST_F(FoilInfoLog, PlainLinesAppendedWithALineFeed) {
    ASSERT_TRUE(QVAppendFoilInfoLog(dir.string(), "SPFData: 1"));
    ASSERT_TRUE(QVAppendFoilInfoLog(dir.string() + "/", "SPFData: 2"));
    EXPECT_EQ(Read(kQVFoilInfoLogName), "SPFData: 1\nSPFData: 2\n");
}

TEST_F(FoilInfoLog, AFullLogMovesAsideAndReplacesTheOneMovedBefore) {
    {
        std::ofstream full(dir / kQVFoilInfoLogName, std::ios::binary);
        full << std::string(kQVFoilInfoLogRotateBytes, 'x');
        std::ofstream(dir / kQVFoilInfoLogRotated) << "older\n";
    }
    // At the limit the log still takes lines.
    ASSERT_TRUE(QVAppendFoilInfoLog(dir.string(), "at"));
    EXPECT_EQ(fs::file_size(dir / kQVFoilInfoLogName), kQVFoilInfoLogRotateBytes + 3);
    EXPECT_EQ(Read(kQVFoilInfoLogRotated), "older\n");

    ASSERT_TRUE(QVAppendFoilInfoLog(dir.string(), "past"));
    EXPECT_EQ(Read(kQVFoilInfoLogName), "past\n");
    EXPECT_EQ(fs::file_size(dir / kQVFoilInfoLogRotated), kQVFoilInfoLogRotateBytes + 3);
}

TEST_F(FoilInfoLog, ADirectoryOutsideTheFolderIsRefused) {
    const fs::path inner = dir / "inner";
    fs::create_directories(inner);
    for (const std::string& bad : {std::string(), inner.string() + "/..", inner.string() + "\\..\\",
                                   std::string(300, 'a')})
        EXPECT_FALSE(QVAppendFoilInfoLog(bad, "line")) << bad;
    EXPECT_FALSE(fs::exists(dir / kQVFoilInfoLogName));
    // A name that only holds two dots is no step up.
    const fs::path dotted = dir / "a..b";
    fs::create_directories(dotted);
    EXPECT_TRUE(QVAppendFoilInfoLog(dotted.string(), "line"));
}

}  // namespace
