#pragma once
// The outside viewer of the trace channels: maps all 25 slots and keeps
// them mapped across owners, hands out each line with its slot and owner,
// frees what it has read, and sends the requested masks and notation to
// every owner it sees arrive.
//
// Everything in a slot is written by other processes: offsets, records and
// texts are checked and bounded before use; a bad record is dropped.
// One thread drives a viewer.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/etrace.h"

namespace norviktrace {

struct Settings {
    std::array<std::optional<uint32_t>, kQVETraceModuleCount> masks;
    std::optional<bool> decimal;
};

struct Event {
    enum class Kind { Line, Claimed, Released };
    Kind kind;
    char slot;
    std::string owner;
    std::string text;  // the line, for Kind::Line
};

using EventSink = std::function<void(const Event&)>;

class TraceViewer {
public:
    // `letters`: the slots to watch; empty for all.
    explicit TraceViewer(Settings settings = {}, std::string_view letters = {});
    ~TraceViewer();
    TraceViewer(const TraceViewer&) = delete;
    TraceViewer& operator=(const TraceViewer&) = delete;

    // Maps the watched slots not mapped yet (making their heaps when they do
    // not exist); returns how many are mapped.
    int attach();
    // One pass over the mapped slots: owner changes first, then the waiting
    // lines. Returns the number of lines handed out.
    std::size_t poll(const EventSink& sink);

private:
    struct Slot;
    void pollOwner(Slot& slot, const EventSink& sink);
    std::size_t drainLines(Slot& slot, const EventSink& sink);
    void sendSettings(Slot& slot);
    bool send(Slot& slot, uint16_t number, uint16_t value, uint32_t parameter);

    Settings m_settings;
    std::vector<std::unique_ptr<Slot>> m_slots;
    uint64_t m_passes = 0;
};

}  // namespace norviktrace
