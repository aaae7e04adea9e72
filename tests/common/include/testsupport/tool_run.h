#pragma once
// A program run to its end, as a user runs it from the shell.
#include <string>

namespace testsupport {

struct ToolRun {
    int status;
    std::string out, err;
};

// Runs `tool` with `args` (shell words, quoted by the caller) through the
// shell, its outputs and exit status kept in files of the sandbox.
ToolRun RunTool(const std::string& tool, const std::string& args);

}  // namespace testsupport
