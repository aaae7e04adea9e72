#include "apps/common/trace.h"

#include <mutex>

#include "plat/log.h"

namespace apps {
namespace {

std::mutex g_lock;
std::function<void(uint32_t, std::string_view)> g_sink;

}  // namespace

void trace(std::string_view text, uint32_t level) {
    std::lock_guard guard(g_lock);
    if (g_sink)
        g_sink(level, text);
    else
        plat::log(plat::kLogModuleServices, level, text);
}

void setTraceSink(std::function<void(uint32_t, std::string_view)> sink) {
    std::lock_guard guard(g_lock);
    g_sink = std::move(sink);
}

}  // namespace apps
