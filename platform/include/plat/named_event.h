#pragma once
// A named event used only as a presence signal between programs: one
// program holds it, another probes for it. It follows the naming and
// lifetime of named_object.h; it has no signalled state.
#include <memory>
#include <string_view>

namespace plat {

class NamedEvent {
public:
    // Creates the event (`existed` false) or opens the live one (`existed`
    // true). nullptr on failure, with lastError() set.
    static std::unique_ptr<NamedEvent> createOrOpen(std::string_view name, bool& existed);

    ~NamedEvent();
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;

    struct Impl;

private:
    explicit NamedEvent(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Whether some process holds the event, without creating it.
bool namedEventExists(std::string_view name);

}  // namespace plat
