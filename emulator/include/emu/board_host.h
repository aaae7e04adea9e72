#pragma once
// Publishing boards and driving them: what the norvik-sensor-emu program
// does, also usable inside a test process. A USB board is published under
// its device name, either in this process (in-process devices, for unit
// tests) or as a socket endpoint other processes open. A serial board sits
// on a pseudo-terminal linked as its port (plat/serial.h) either way.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "emu/board.h"
#include "emu/driver_entries.h"
#include "emu/serial_board.h"
#include "emu/usb_board.h"
#include "plat/devio.h"

namespace emu {

struct BoardSetup {
    std::string transport;  // "usb" or "serial"
    std::string device;     // "QLUSB-0": published as "\\.\QLUSB-0"; a serial board's port, "COM3"
    const BoardFamily* family = nullptr;
    std::string service = "QLUSBDRV";  // driver service whose registry entries list the board
    UsbIdentity identity;
    BoardOptions options;
};

// "usb:QLUSB-0:plessor" with optional ":key=value,..." settings: vid, pid,
// delay (power-up ms), word (board word), rev (chip revision), trip (detect
// trip point), noise (grey levels), service (driver service name). Numbers
// may be decimal or 0x-hexadecimal. "serial:COM3:plessor" (COM1 to COM36,
// the ports the stack lists) takes rev, trip and noise.
std::optional<BoardSetup> ParseBoardSetup(std::string_view text, std::string* why);

enum class Publishing { InProcess, Socket };

class PublishedBoard {
public:
    PublishedBoard(BoardSetup setup, Publishing publishing);
    ~PublishedBoard();

    // Publishes the endpoint and the driver's registry entries; a serial
    // board gets its pseudo-terminal and, when the port has none, its
    // sensor record (RecordSerialSensor). A registry that cannot be written
    // leaves the board usable by name, unlisted (`listed()` false, the
    // reason in `why`).
    bool Plug(std::string* why);
    void Unplug();
    bool plugged() const;
    bool listed() const { return serial() ? recorded_ : entries_.published(); }
    int entriesIndex() const { return entries_.index(); }

    const BoardSetup& setup() const { return setup_; }
    bool serial() const { return setup_.transport == "serial"; }
    // The name the stack opens it by: "\\.\QLUSB-0", or the port.
    std::u16string deviceName() const;
    Board& board() { return *board_; }
    // USB boards only.
    UsbBoard& usb() { return *usb_; }

private:
    BoardSetup setup_;
    Publishing publishing_;
    std::shared_ptr<Board> board_;
    std::shared_ptr<UsbBoard> usb_;
    std::unique_ptr<plat::InProcessDevice> inProcess_;
    std::unique_ptr<plat::DeviceServer> server_;
    DriverEntries entries_;
    std::unique_ptr<SerialBoard> serialPort_;
    bool recorded_ = false;
};

// The control channel's one control code: the input is one command line,
// the reply what the emulator prints for it.
inline constexpr uint32_t kControlCommand = 0x222800;

class Emulator {
public:
    explicit Emulator(Publishing publishing) : publishing_(publishing) {}
    ~Emulator();

    // Publishes a board from its command-line setup.
    bool AddBoard(std::string_view setup, std::string* why);

    // Serves the control channel "\\.\<name>" the way the boards are
    // published: any process (or test) sends commands through it.
    bool ServeControl(std::string_view name, std::string* why);

    // Runs one control command and returns what to print (one line per
    // action, each ending in a newline). Commands act on the first board
    // unless the last word is "@<index>" or "@<device>":
    //   finger on [hold <frames>] | finger off | source finger|ridge <finger-id>
    //   source files [--once] <file or folder>... | manifest
    //   unplug | plug | fault <code> <error> | fault status on|off
    //   fault trailer | fault marker | fault truncate <bytes> | fault stall <ms>
    //   fault silent on|off
    //   fault garbage <bytes> | fault reset | fault swap <chip-id> <chip-type>
    //   fault clear | material skin|foil | noise <grey levels> | trip <level>
    //   stats | boards | help | quit
    // Safe to call from several threads.
    std::string Execute(std::string_view line);
    // Board `index` shows the image files of `paths` (emu/file_image_source.h);
    // `reply` is what `source files` prints. False, the board's source
    // unchanged, when a file is refused.
    bool ShowFiles(std::size_t index, const std::vector<std::string>& paths, bool once, std::string* reply);
    bool quitRequested() const { return quit_; }
    // Unplugs every board and closes the control channel.
    void Shutdown();

    std::size_t boardCount() const { return boards_.size(); }
    PublishedBoard& board(std::size_t i) { return *boards_[i]; }

private:
    PublishedBoard* Select(std::vector<std::string>& words, std::string& error);
    std::string ExecuteLocked(std::string_view line);

    Publishing publishing_;
    std::mutex lock_;
    std::vector<std::unique_ptr<PublishedBoard>> boards_;
    std::atomic<bool> quit_ = false;
    std::shared_ptr<plat::DeviceHandler> control_;
    std::unique_ptr<plat::InProcessDevice> controlInProcess_;
    std::unique_ptr<plat::DeviceServer> controlServer_;
};

// Sends one command line to the emulator serving control channel
// "\\.\<name>" and returns its reply; nullopt with the reason when the
// channel cannot be reached.
std::optional<std::string> SendControlCommand(std::string_view name, std::string_view line, std::string* why);

}  // namespace emu
