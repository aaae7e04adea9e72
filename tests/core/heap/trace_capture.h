#pragma once
// Captures what the stack reports through the platform log while it lives.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "plat/log.h"

namespace heaptest {

class TraceCapture {
public:
    TraceCapture() {
        plat::setLogSink([this](uint32_t module, uint32_t, std::string_view text) {
            std::lock_guard lock(mutex_);
            lines_.push_back(std::to_string(module) + ":" + std::string(text));
        });
    }
    ~TraceCapture() { plat::setLogSink({}); }

    // How many captured lines contain `text`.
    int count(std::string_view text) const {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const auto& l : lines_) n += l.find(text) != std::string::npos;
        return n;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace heaptest
