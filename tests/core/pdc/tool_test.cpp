#include <sys/wait.h>

#include <cstdio>
#include <tuple>

#include "core/ops/opsmgr.h"
#include "pdc_fixture.h"

namespace pdctest {
namespace {

std::pair<std::string, int> runTool(const std::string& arguments) {
    std::FILE* pipe = ::popen((std::string(NORVIK_QVB) + " " + arguments).c_str(), "r");
    if (!pipe) return {"", -1};
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    const int status = ::pclose(pipe);
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// The tool deciphers with the operations manager's key of the installation.
class QvbTool : public PdcTest {
protected:
    void SetUp() override {
        PdcTest::SetUp();
        uint32_t keyId = kQVOpsManagerKeyId;
        ASSERT_EQ(krypto.QVSetKey(&keyId), QV_OK);
    }
};

TEST_F(QvbTool, ListsAndExtractsWhatWasCollected) {
    QVImageItem item{};
    item.pixelOffset = kQVImagePixelOffset;
    item.columns = item.rows = 16;
    for (int i = 0; i < 256; ++i) item.pixels[i] = static_cast<uint8_t>(i);
    ASSERT_EQ(pdc->QVAddImageItemToBlobFile(item, "261214073459_001.bmp", false), QV_OK);
    const std::vector<uint8_t> tmpl(64, 5);
    ASSERT_EQ(pdc->QVAddTemplateDataToBlobFile("261214073459.tmp", tmpl.data(), tmpl.size()), QV_OK);
    pdc->QVGetTID(true);
    pdc->QVLogMatch(0, 1, false, "zed", 1, 1, 1, {});
    ASSERT_EQ(pdc->QVCreateFullBlobFile(dir.c_str()), QV_OK);

    auto [listing, status] = runTool("list '" + dir + "QVPDC.qvb'");
    EXPECT_EQ(status, 0);
    std::istringstream lines(listing);
    std::vector<std::string> names;
    for (std::string name, stored, original; lines >> name >> stored >> original;) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"261214073459_001.bmp", "261214073459.tmp", "MatchLog.txt"}));

    const std::string out = dir + "tool-out";
    EXPECT_EQ(runTool("extract '" + dir + "QVPDC.qvb' '" + out + "'").second, 0);
    EXPECT_EQ(readBytes(out + "/Templates/261214073459.tmp"), tmpl);
    EXPECT_EQ(readBytes(out + "/Images/261214073459_001.bmp").size(), 1078u + 256u);
    const auto log = readBytes(out + "/Logs/MatchLog.txt");
    EXPECT_NE(std::string(log.begin(), log.end()).find(" zed,    1,"), std::string::npos);

    writeBytes(dir + "damaged.qvb", {1, 2, 3});
    EXPECT_EQ(runTool("list '" + dir + "damaged.qvb' 2>/dev/null").second, 3);
    EXPECT_EQ(runTool("extract '" + dir + "damaged.qvb' '" + out + "' 2>/dev/null").second, 3);
}

// Names reach the terminal escaped, and an extraction that leaves items out
// names each one and says why.
TEST_F(QvbTool, NamesAreShownEscapedAndEveryItemLeftOutSaysWhy) {
    const std::vector<uint8_t> tmpl(64, 5);
    ASSERT_EQ(pdc->QVAddTemplateDataToBlobFile("ok.tmp", tmpl.data(), tmpl.size()), QV_OK);
    ASSERT_EQ(pdc->QVAddTemplateDataToBlobFile("\x1b]2;owned\x07.tmp", tmpl.data(), tmpl.size()), QV_OK);
    ASSERT_EQ(pdc->QVAddTemplateDataToBlobFile("../../up.tmp", tmpl.data(), tmpl.size()), QV_OK);
    const std::string blob = "'" + dir + "QVPDCTFile1.qvb'";

    const auto [listing, status] = runTool("list " + blob);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(listing.find('\x1b'), std::string::npos) << "no control byte reaches the terminal";
    std::istringstream lines(listing);
    std::vector<std::string> rows;
    for (std::string row; std::getline(lines, row);) rows.push_back(row.substr(0, row.find(' ')) + row.substr(row.rfind(" 64")));
    EXPECT_EQ(rows, (std::vector<std::string>{"ok.tmp 64", "\\x1B]2;owned\\x07.tmp 64 (unsafe name: not extracted)",
                                              "../../up.tmp 64 (unsafe name: not extracted)"}));

    const std::string out = dir + "tool-out";
    auto [err, extracted] = runTool("extract " + blob + " '" + out + "' 2>&1 >/dev/null");
    EXPECT_EQ(extracted, 3);
    EXPECT_NE(err.find("  ../../up.tmp: its name would leave the destination folder"), std::string::npos) << err;
    EXPECT_EQ(readBytes(out + "/Templates/ok.tmp"), tmpl);

    // Collected by another installation: its key is not this one's.
    uint32_t otherKey = 0x1234;
    ASSERT_EQ(krypto.QVSetKey(&otherKey), QV_OK);
    ASSERT_EQ(pdc->QVAddTemplateDataToBlobFile("theirs.tmp", tmpl.data(), tmpl.size()), QV_OK);
    std::tie(err, extracted) = runTool("extract " + blob + " '" + out + "' 2>&1 >/dev/null");
    EXPECT_EQ(extracted, 3);
    EXPECT_NE(err.find("  theirs.tmp: it"), std::string::npos) << err;
    EXPECT_NE(err.find("another installation"), std::string::npos) << err;
}

TEST(QvbToolUsage, HelpOnStandardOutputAndUsageErrorsOnStandardError) {
    const auto [help, helpStatus] = runTool("--help 2>/dev/null");
    EXPECT_EQ(helpStatus, 0);
    EXPECT_TRUE(help.starts_with("usage: norvik-qvb")) << help;
    EXPECT_EQ(runTool("-h 2>/dev/null"), std::make_pair(help, 0));
    for (const char* wrong : {"", "list", "list a b", "extract a", "unpack a b", "--bogus"}) {
        SCOPED_TRACE(wrong);
        EXPECT_EQ(runTool(std::string(wrong) + " 2>/dev/null"), std::make_pair(std::string(), 2));
        const auto [err, status] = runTool(std::string(wrong) + " 2>&1 >/dev/null");
        EXPECT_EQ(status, 2);
        EXPECT_NE(err.find("usage: norvik-qvb"), std::string::npos);
    }
}

}  // namespace
}  // namespace pdctest
