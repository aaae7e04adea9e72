#pragma once
// A scripted session on one board: what happens to it at which moment,
// counted in milliseconds of the platform clock from the script's start
// (a finger placed and lifted, the chip resetting or swapped, the detect
// trip point moving).
//
// `ScriptedClock` is a clock for tests that runs the script: time moves only
// when told to or when a thread sleeps, and every move runs the events that
// have come due, so code that polls with sleeps meets the finger at the
// moment the script gives, without waiting on the wall clock. Events run on
// the thread that moved the clock, never while the board is locked.
#include <cstdint>
#include <mutex>
#include <vector>

#include "emu/board.h"
#include "plat/clock.h"

namespace emu {

enum class ScriptAction : uint8_t {
    PlaceFinger,  // amount: frames after which the finger lifts by itself (0: until lifted)
    LiftFinger,
    ChipReset,    // every register back at its reset value
    ChipSwap,     // amount: chip id << 8 | chip type
    TripPoint,    // amount: the level a free-running detect sees
    Material,     // amount: an emu::Material, what touches the sensor from then on
};

struct ScriptEvent {
    uint32_t atMs;
    ScriptAction action;
    uint32_t amount = 0;
};

class BoardScript {
public:
    explicit BoardScript(Board& board) : board_(board) {}

    // Events are kept in time order; two at one moment run in the order given.
    BoardScript& At(uint32_t atMs, ScriptAction action, uint32_t amount = 0);
    // The script's time 0 is `tick`.
    void Start(uint32_t tick);
    // Runs the events due at `tick`; returns how many ran.
    std::size_t RunDue(uint32_t tick);
    std::size_t pending() const;

private:
    void Apply(const ScriptEvent& event);

    Board& board_;
    mutable std::mutex lock_;
    std::vector<ScriptEvent> events_;
    std::size_t next_ = 0;
    uint32_t start_ = 0;
    bool started_ = false;
};

class ScriptedClock final : public plat::Clock {
public:
    explicit ScriptedClock(uint32_t startTick = 0) : clock_(startTick) {}

    // Starts `script` now; null detaches it. The script must outlive its use.
    void Run(BoardScript* script);
    void advance(uint32_t ms);

    uint32_t tickCount() override { return clock_.tickCount(); }
    uint64_t fileTime() override { return clock_.fileTime(); }
    void sleep(uint32_t ms) override;

private:
    void RunDue();

    plat::ManualClock clock_;
    std::mutex lock_;
    BoardScript* script_ = nullptr;
};

}  // namespace emu
