#pragma once
// A child process for tests that need several real processes.
#include <string>
#include <vector>
#include <sys/types.h>

namespace testsupport {

class Child {
public:
    // Starts `program` with `args` (argv[1..]); the child inherits the sandbox.
    Child(const std::string& program, const std::vector<std::string>& args);
    ~Child();  // kills (SIGKILL) and reaps a child that is still running
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // Waits for the end; returns the exit status, or 128 + signal number.
    int wait();
    void kill(int signal);

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = -1;
};

}  // namespace testsupport
