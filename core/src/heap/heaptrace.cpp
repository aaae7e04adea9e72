#include "heap/heaptrace.h"

#include <cstdio>
#include <string>

#include "plat/log.h"

namespace heaptrace {

void address(uint32_t level, std::string_view text, const void* at) {
    char buf[32];
    std::snprintf(buf, sizeof buf, " %p", at);
    std::string line(text);
    line += buf;
    plat::log(kModule, level, line);
}

void number(uint32_t level, std::string_view text, int64_t value) {
    std::string line(text);
    line += std::to_string(value);
    plat::log(kModule, level, line);
}

void plain(uint32_t level, std::string_view text) { plat::log(kModule, level, text); }

}  // namespace heaptrace
