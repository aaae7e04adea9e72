// The command-line tools as a newcomer meets them: each explains itself on
// --help, names what is wrong with its arguments, and with no sensor
// attached says which status it met and what to check.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "testsupport/sandbox.h"
#include "testsupport/tool_run.h"

namespace {

using testsupport::RunTool;

struct Tool {
    const char* name;
    const char* path;
    const char* unknown;  // arguments with an option or command it does not know
};

const Tool kTools[] = {
    {"norvik-demo", NORVIK_DEMO, "db.dat --bogus"},
    {"norvik-acquire", NORVIK_ACQUIRE, "--out x.bmp --bogus"},
    {"norvik-sensor-watch", NORVIK_SENSOR_WATCH, "--touches 1 --bogus"},
    {"norvik-sensor-emu", NORVIK_SENSOR_EMU, "--bogus"},
    {"norvik-fingergen", NORVIK_FINGERGEN, "--bogus"},
    {"norvik-reg", NORVIK_REG, "--bogus"},
    {"norvik-qvb", NORVIK_QVB, "--bogus"},
    {"norvik-trace", NORVIK_TRACE, "--bogus"},
};

TEST(Tools, HelpGoesToStandardOutputAndAWrongArgumentIsNamed) {
    for (const Tool& tool : kTools) {
        SCOPED_TRACE(tool.name);
        const auto help = RunTool(tool.path, "--help");
        EXPECT_EQ(help.status, 0);
        EXPECT_NE(help.out.find("usage: " + std::string(tool.name)), std::string::npos) << help.out;
        EXPECT_EQ(help.err, "");

        const auto wrong = RunTool(tool.path, std::string(tool.unknown) + " </dev/null");
        EXPECT_EQ(wrong.status, 2);
        EXPECT_NE(wrong.err.find("'--bogus'"), std::string::npos) << wrong.err;
        EXPECT_NE(wrong.err.find("usage:"), std::string::npos) << wrong.err;
    }
}

// Nothing is published in this test's sandbox: the open finds no sensor.
TEST(Tools, WithoutASensorTheStatusIsNamedAndTheHintGiven) {
    const std::string dir = testsupport::sandboxDir();
    const struct {
        const char* name;
        const char* path;
        std::string args;
    } runs[] = {
        {"norvik-demo", NORVIK_DEMO, "'" + dir + "/demo.dat' 1"},
        {"norvik-acquire", NORVIK_ACQUIRE, "--out '" + dir + "/x.bmp' --seconds 1"},
        {"norvik-sensor-watch", NORVIK_SENSOR_WATCH, "--seconds 1"},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        const auto result = RunTool(run.path, run.args);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE((result.out + result.err).find("QV_LIB_COMM_ERROR (-123)"), std::string::npos)
            << result.out << result.err;
        EXPECT_NE(result.err.find("is a sensor attached, or norvik-sensor-emu running with the same NORVIK_DEVICE_DIR"),
                  std::string::npos)
            << result.err;
    }
}

// An installation in a fresh prefix: its demo runs on its emulator through
// its driver script, and a client compiles against its header and library.
TEST(Tools, AnInstalledTreeRunsTheDemoAndBuildsAClient) {
    const std::string prefix = testsupport::sandboxDir() + "/prefix";
    const auto installed = RunTool("cmake", "--install '" NORVIK_BUILD_DIR "' --prefix '" + prefix + "'");
    ASSERT_EQ(installed.status, 0) << installed.err;
    const auto demo = RunTool(prefix + "/share/norvik/on-emulator.sh", "'" + prefix + "/bin/norvik-sensor-emu' '" +
                                                                          prefix + "/bin/norvik-demo' '" + prefix +
                                                                          "/demo.dat' 20");
    EXPECT_EQ(demo.status, 0) << demo.out << demo.err;
    EXPECT_NE(demo.out.find("end identify"), std::string::npos) << demo.out;
#ifndef NORVIK_SANITIZED
    const std::string client = testsupport::sandboxDir() + "/client.c";
    std::ofstream(client) << "#include \"norvik51.h\"\n#include \"norvik51_status.h\"\n#include <stdio.h>\n"
                             "int main(void) { QVLibStatus s = QVInit(); puts(QVLibStatusName(s)); QVClose(); "
                             "return s != QV_LIB_OK; }\n";
    const auto built = RunTool(C_COMPILER, "-std=c11 -Wall -Werror -I'" + prefix + "/include' '" + client + "' -L'" +
                                               prefix + "/lib' -lnorvik51 -Wl,-rpath,'" + prefix + "/lib' -o '" +
                                               client + ".out'");
    ASSERT_EQ(built.status, 0) << built.err;
    const auto ran = RunTool(client + ".out", "");
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, "QV_LIB_OK\n");
#endif
}

}  // namespace
