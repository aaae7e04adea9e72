#include "plat/log.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace plat {
namespace {

std::mutex g_sinkMutex;
std::shared_ptr<const LogSink> g_sink;
thread_local int t_lastError = 0;

}  // namespace

void setLogSink(LogSink sink) {
    auto next = sink ? std::make_shared<const LogSink>(std::move(sink)) : nullptr;
    std::lock_guard lock(g_sinkMutex);
    g_sink = std::move(next);
}

void log(uint32_t module, uint32_t level, std::string_view text) {
    std::shared_ptr<const LogSink> sink;
    {
        std::lock_guard lock(g_sinkMutex);
        sink = g_sink;
    }
    // The sink runs outside the lock so that it may itself report or swap sinks.
    if (sink) {
        (*sink)(module, level, text);
        return;
    }
    // Without a trace channel only what a person must see reaches stderr;
    // informational reports would drown it.
    if ((level & (kLogFatal | kLogCritical | kLogWarning)) == 0) return;
    std::string line = "norvik[" + std::to_string(module) + "]: ";
    line.append(text);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

int lastError() { return t_lastError; }
void setLastError(int error) { t_lastError = error; }

}  // namespace plat
