#include "etrace/process_info.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <signal.h>
#include <unistd.h>

namespace etrace {

uint32_t currentProcessId() { return static_cast<uint32_t>(::getpid()); }

std::string currentCommandLine() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The state follows the parenthesised program name, which may hold blanks.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) return true;
    const char state = text[close + 2];
    return state != 'Z' && state != 'X';
}

}  // namespace etrace
