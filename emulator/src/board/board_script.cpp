#include "emu/board_script.h"

#include <algorithm>

namespace emu {

BoardScript& BoardScript::At(uint32_t atMs, ScriptAction action, uint32_t amount) {
    std::lock_guard guard(lock_);
    const auto later = std::upper_bound(events_.begin() + std::ptrdiff_t(next_), events_.end(), atMs,
                                        [](uint32_t at, const ScriptEvent& e) { return at < e.atMs; });
    events_.insert(later, {atMs, action, amount});
    return *this;
}

void BoardScript::Start(uint32_t tick) {
    std::lock_guard guard(lock_);
    start_ = tick;
    started_ = true;
}

std::size_t BoardScript::RunDue(uint32_t tick) {
    std::vector<ScriptEvent> due;
    {
        std::lock_guard guard(lock_);
        if (!started_) return 0;
        const uint32_t elapsed = tick - start_;
        while (next_ < events_.size() && events_[next_].atMs <= elapsed) due.push_back(events_[next_++]);
    }
    // The board takes its own lock; rendering a new impression may take a while.
    for (const ScriptEvent& event : due) Apply(event);
    return due.size();
}

std::size_t BoardScript::pending() const {
    std::lock_guard guard(lock_);
    return events_.size() - next_;
}

void BoardScript::Apply(const ScriptEvent& event) {
    switch (event.action) {
    case ScriptAction::PlaceFinger: board_.PlaceFinger(event.amount); break;
    case ScriptAction::LiftFinger: board_.LiftFinger(); break;
    case ScriptAction::ChipReset: board_.SpontaneousReset(); break;
    case ScriptAction::ChipSwap: board_.SwapChip(uint8_t(event.amount >> 8), uint8_t(event.amount)); break;
    case ScriptAction::TripPoint: board_.SetTripPoint(uint8_t(event.amount)); break;
    case ScriptAction::Material: board_.SetMaterial(Material(event.amount)); break;
    }
}

void ScriptedClock::Run(BoardScript* script) {
    {
        std::lock_guard guard(lock_);
        script_ = script;
    }
    if (script) script->Start(clock_.tickCount());
    RunDue();
}

void ScriptedClock::advance(uint32_t ms) {
    clock_.advance(ms);
    RunDue();
}

void ScriptedClock::sleep(uint32_t ms) {
    clock_.sleep(ms);
    RunDue();
}

void ScriptedClock::RunDue() {
    BoardScript* script;
    {
        std::lock_guard guard(lock_);
        script = script_;
    }
    if (script) script->RunDue(clock_.tickCount());
}

}  // namespace emu
