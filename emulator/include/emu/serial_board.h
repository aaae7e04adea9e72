#pragma once
// The serial front-end of a board: the board core on a pseudo-terminal
// linked as COMn (plat/serial.h), speaking what the board speaks over USB.
// The host's bytes are register pairs; the board's bytes are the same
// stream of blocks. There is no status byte and no board word. The supply
// follows DTR: raised, the board runs from its reset state; lowered, it
// loses its registers and its queued stream.
//
// A thread of its own carries the bytes while the port is plugged in, in
// each direction no faster than the line the host set up carries them: ten
// bit times a byte (8N1) at its baud rate.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "emu/board.h"

#include "plat/serial.h"

namespace emu {

// The record the stack knows a serial sensor by: "Chip Rev" under
// "Software\Quorvanel\Norvik\Sensors\<port>" in HKLM, or in HKCU when the
// machine hive refuses the write. A port with a record in either hive keeps
// it as it is, with whatever the stack stored there. False with the reason
// when neither hive takes it.
bool RecordSerialSensor(std::u16string_view portName, uint32_t chipRev, std::string* why);

class SerialBoard {
public:
    // Plugs the board in as `portName` ("COMn"); the board waits for DTR.
    SerialBoard(std::shared_ptr<Board> board, std::u16string portName);
    ~SerialBoard();
    SerialBoard(const SerialBoard&) = delete;
    SerialBoard& operator=(const SerialBoard&) = delete;

    // false when the pseudo-terminal could not be made.
    bool plugged() const;
    // Removes the port as a pulled cable would: the host's port sees its
    // line drop and the name no longer opens. Plug() puts it back.
    void Unplug();
    bool Plug();

    bool dtr() const { return dtr_; }
    // The line as the host set it up (zeros while unplugged).
    plat::SerialLineSettings lineSettings() const;
    // Line messages heard so far ("DTR=1", "DTR=0"), in order.
    std::vector<std::string> lineLog() const;
    Board& board() { return *board_; }

private:
    void Run();
    void Pump();

    std::shared_ptr<Board> board_;
    const std::u16string portName_;
    std::unique_ptr<plat::SerialPortPeer> peer_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> dtr_{false};
    mutable std::mutex logLock_;
    std::vector<std::string> lineLog_;
    std::vector<uint8_t> pendingOut_;  // taken from the board, not yet taken by the pty
    int oddByte_ = -1;                 // first half of a pair still to come

    // What each direction of the line may carry now: bytes accrue at the
    // line's rate from the moment it went idle, up to a few bytes of slack.
    struct LinePace {
        std::chrono::steady_clock::time_point since{};
        double credit = 0;
        std::size_t Allowed(uint32_t baudRate);
        void Spend(std::size_t bytes) { credit -= double(bytes); }
    };
    LinePace toHost_, fromHost_;
};

}  // namespace emu
