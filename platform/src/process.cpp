#include "plat/process.h"

#include <cerrno>
#include <string>
#include <signal.h>
#include <unistd.h>

#include "proc_file.h"

namespace plat {

uint32_t processId() { return static_cast<uint32_t>(::getpid()); }

std::string commandLine() {
    std::string line;
    detail::readProcFile("/proc/self/cmdline", line);
    while (!line.empty() && line.back() == '\0') line.pop_back();
    for (char& c : line)
        if (c == '\0') c = ' ';
    return line;
}

bool processExists(uint32_t pid) {
    const auto id = static_cast<pid_t>(pid);
    if (id <= 0) return false;
    // EPERM: it runs under another account.
    if (::kill(id, 0) != 0 && errno != EPERM) return false;
    std::string text;
    // A process that ends while its file is read fails the read (ESRCH);
    // a file that cannot be read for another reason says nothing.
    if (!detail::readProcFile("/proc/" + std::to_string(pid) + "/stat", text)) return errno != ESRCH;
    // The state follows the parenthesised program name, which may hold blanks.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) return true;
    const char state = text[close + 2];
    return state != 'Z' && state != 'X';
}

}  // namespace plat
