#include "testsupport/tool_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "testsupport/sandbox.h"

namespace testsupport {

ToolRun RunTool(const std::string& tool, const std::string& args) {
    const std::filesystem::path dir = sandboxDir();
    const std::string command = "'" + tool + "' " + args + " >'" + (dir / "out").string() + "' 2>'" +
                                (dir / "err").string() + "'; echo $? >'" + (dir / "status").string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    auto slurp = [&](const char* name) {
        std::ifstream in(dir / name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    return {std::atoi(slurp("status").c_str()), slurp("out"), slurp("err")};
}

}  // namespace testsupport
