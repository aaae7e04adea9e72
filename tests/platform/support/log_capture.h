#pragma once
// Collects what the platform reports through its log while it is alive.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "plat/log.h"

namespace testsupport {

class LogCapture {
public:
    struct Entry {
        uint32_t module;
        uint32_t level;
        std::string text;
    };

    LogCapture() {
        plat::setLogSink([this](uint32_t module, uint32_t level, std::string_view text) {
            std::lock_guard lock(mutex_);
            entries_.push_back({module, level, std::string(text)});
        });
    }
    ~LogCapture() { plat::setLogSink({}); }

    std::vector<Entry> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }

    // Entries whose text contains `fragment`.
    std::vector<Entry> matching(const std::string& fragment) const {
        std::vector<Entry> found;
        for (auto& e : entries())
            if (e.text.find(fragment) != std::string::npos) found.push_back(e);
        return found;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace testsupport
