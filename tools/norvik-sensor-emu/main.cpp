// norvik-sensor-emu: publishes emulated sensor boards for the stack to open,
// and takes commands for them on standard input, on a control channel and
// from a script, one a line. With --send it is the client of another
// emulator's control channel.
#include <atomic>
#include <chrono>
#include <charconv>
#include <csignal>
#include <signal.h>
#include <cstdlib>
#include <memory>
#include <optional>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "emu/board_host.h"
#include "emu/remote_client.h"
#include "plat/devio.h"
#include "plat/serial.h"
#include "plat/tcp.h"

namespace {

void Usage(std::ostream& out) {
    out << "usage: norvik-sensor-emu [--no-input] [--verbose] [--control <name>] [--script <file>]\n"
           "                         [--source-files [--once] <file or folder>...]\n"
           "                         [--remote <address>[:<port>]] --board <board> [--board ...]\n"
           "       norvik-sensor-emu --send <name> <command>...\n"
           "  board: usb:<device>:<family>[:key=value,...] or serial:COM<n>:<family>[:key=value,...]\n"
           "  --no-input: ignore standard input and serve until terminated\n"
           "  --verbose: also print every register set and frame the host triggers\n"
           "  --control: take commands on the control channel \\\\.\\<name> as well\n"
           "  --script: run the commands of a file in order; 'sleep <ms>' waits between them\n"
           "  --remote: the first board is also the remote client of the remote sensor server\n"
           "            at <address> (a.b.c.d, port 5045 unless given); it reconnects when dropped\n"
           "  --send: send one command to the emulator serving \\\\.\\<name> and print its reply\n"
           "  --source-files: every board shows these PGM or BMP images, one a touch\n"
           "                  (a folder's in name order); --once: no finger after the last\n"
           "  family: plessor, halvex (chip id 0x45, 60 registers), halvex-a (0x41, 57 registers), corvane\n"
           "  or dellmar;\n"
           "  settings: vid, pid, delay, word, rev, trip, noise, service (serial: rev, trip, noise)\n"
           "  example: --board usb:QLUSB-0:plessor --board usb:QLUSB-1:plessor:pid=0xafe3 --board serial:COM3:plessor\n"
           "USB boards are served in " << plat::DeviceDirectory() << " (NORVIK_DEVICE_DIR).\n"
           "Serial boards (COM1 to COM36) sit on pseudo-terminals linked as COM<n> in " << plat::SerialDirectory() <<
           " (NORVIK_SERIAL_DIR);\n"
           "a port without a sensor record gets one (its Chip Rev) under HKLM Software\\Quorvanel\\Norvik\\Sensors.\n"
           "Commands: type help.\n";
}

// SIGTERM and SIGINT stop the emulator. They are blocked in every thread
// (the mask is set before the first thread starts, and threads inherit it)
// and taken by the main loop with sigtimedwait: a handler would run on
// whichever thread the kernel picks, and a thread that is ending, or one
// the sanitizers hold a signal for, can lose it.
sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

// The stop signal that came within `ms`, or 0.
int WaitForStopSignal(const sigset_t& set, long ms) {
    const timespec limit{ms / 1000, (ms % 1000) * 1000000};
    const int signal = sigtimedwait(&set, nullptr, &limit);
    return signal > 0 ? signal : 0;
}

// Board events arrive on the servers' threads; one lock keeps lines whole.
std::mutex g_printLock;

void Print(const std::string& text) {
    std::lock_guard guard(g_printLock);
    std::cout << text << std::flush;
}

int Send(const std::string& name, const std::vector<std::string>& words) {
    std::string line;
    for (const auto& w : words) line += (line.empty() ? "" : " ") + w;
    std::string why;
    const auto reply = emu::SendControlCommand(name, line, &why);
    if (!reply) {
        std::cerr << "norvik-sensor-emu: " << why << "\n";
        return 1;
    }
    std::cout << *reply;
    return 0;
}

void RunScript(emu::Emulator& emulator, const std::string& path, std::atomic<bool>& stop) {
    std::ifstream in(path);
    for (std::string line; !stop && std::getline(in, line);) {
        const std::string_view text = line;
        if (text.substr(0, 6) == "sleep ") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(line.c_str() + 6)));
            continue;
        }
        if (text.empty() || text[0] == '#') continue;
        Print(emulator.Execute(line));
    }
}

struct RemoteServer {
    std::string address;
    uint16_t port = 5045;
};

// "a.b.c.d" or "a.b.c.d:port" (1-65535).
std::optional<RemoteServer> ParseRemote(const std::string& text) {
    RemoteServer server;
    const auto colon = text.find(':');
    server.address = text.substr(0, colon);
    if (!plat::IsIPv4Address(server.address)) return std::nullopt;
    if (colon == std::string::npos) return server;
    const char* first = text.data() + colon + 1;
    const char* last = text.data() + text.size();
    unsigned port = 0;
    const auto [end, error] = std::from_chars(first, last, port);
    if (error != std::errc() || end != last || first == last || port == 0 || port > 65535) return std::nullopt;
    server.port = uint16_t(port);
    return server;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    for (const auto& a : args)
        if (a == "--help" || a == "-h") {
            Usage(std::cout);
            return 0;
        }
    if (!args.empty() && args[0] == "--send") {
        if (args.size() < 3) {
            Usage(std::cerr);
            return 2;
        }
        return Send(args[1], {args.begin() + 2, args.end()});
    }

    bool readInput = true;
    bool verbose = false;
    std::string control, script;
    std::vector<std::string> boards, sourceFiles;
    bool sourceOnce = false;
    std::optional<RemoteServer> remote;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--source-files") {
            sourceOnce = i + 1 < args.size() && args[i + 1] == "--once";
            if (sourceOnce) ++i;
            for (; i + 1 < args.size() && args[i + 1].substr(0, 2) != "--"; ++i) sourceFiles.push_back(args[i + 1]);
            if (sourceFiles.empty()) {
                std::cerr << "norvik-sensor-emu: --source-files needs a file or folder\n";
                Usage(std::cerr);
                return 2;
            }
        } else if (arg == "--remote" && i + 1 < args.size()) {
            remote = ParseRemote(args[++i]);
            if (!remote) {
                std::cerr << "norvik-sensor-emu: --remote needs a.b.c.d or a.b.c.d:port, not '" << args[i] << "'\n";
                Usage(std::cerr);
                return 2;
            }
        } else if (arg == "--verbose") {
            verbose = true;
        } else if (arg == "--no-input") {
            readInput = false;
        } else if ((arg == "--board" || arg == "--control" || arg == "--script") && i + 1 < args.size()) {
            (arg == "--board" ? boards.emplace_back() : arg == "--control" ? control : script) = args[++i];
        } else {
            std::cerr << "norvik-sensor-emu: unexpected argument '" << arg << "'\n";
            Usage(std::cerr);
            return 2;
        }
    }
    if (boards.empty()) {
        Usage(std::cerr);
        return 2;
    }
    if (!script.empty() && !std::ifstream(script)) {
        std::cerr << "norvik-sensor-emu: cannot read script " << script << "\n";
        return 1;
    }

    // A stopped emulator takes its boards off the bus, as an unplug does.
    const sigset_t stopSignals = StopSignals();
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    emu::Emulator emulator(emu::Publishing::Socket);
    // The channel first: whoever sees a board can also drive it.
    if (std::string why; !control.empty() && !emulator.ServeControl(control, &why)) {
        std::cerr << "norvik-sensor-emu: control channel " << control << ": " << why << "\n";
        return 1;
    }
    for (const auto& board : boards) {
        std::string why;
        if (!emulator.AddBoard(board, &why)) {
            std::cerr << "norvik-sensor-emu: board " << board << ": " << why << "\n";
            return 1;
        }
    }
    for (std::size_t i = 0; i < emulator.boardCount() && !sourceFiles.empty(); ++i) {
        std::string reply;
        if (!emulator.ShowFiles(i, sourceFiles, sourceOnce, &reply)) {
            std::cerr << "norvik-sensor-emu: " << reply;
            return 1;
        }
        Print(reply);
    }
    for (std::size_t i = 0; i < emulator.boardCount(); ++i) {
        if (emulator.board(i).serial()) continue;
        const std::string who = emulator.board(i).setup().device + ": ";
        emulator.board(i).usb().SetEventSink([who](const std::string& line) { Print(who + line + "\n"); }, verbose);
    }
    // The board stays the emulator's: its commands still drive it. The
    // client goes before the boards do.
    std::unique_ptr<emu::RemoteClient> remoteClient;
    if (remote) {
        emu::Board& first = emulator.board(0).board();
        remoteClient = std::make_unique<emu::RemoteClient>(std::shared_ptr<emu::Board>(std::shared_ptr<void>(), &first),
                                                           remote->address, remote->port);
        Print(emulator.board(0).setup().device + ": remote client of " + remote->address + ":" +
              std::to_string(remote->port) + "\n");
    }
    Print(emulator.Execute("boards") + "ready\n");

    std::atomic<bool> stop = false, inputDone = false, scriptDone = script.empty();
    if (!script.empty())
        std::thread([&] {
            RunScript(emulator, script, stop);
            scriptDone = true;
        }).detach();
    if (readInput)
        std::thread([&] {
            for (std::string line; !stop && std::getline(std::cin, line);) Print(emulator.Execute(line));
            inputDone = true;
        }).detach();
    // The end of the input ends the program only once its script has run.
    int stoppedBy = 0;
    while (!stoppedBy && !emulator.quitRequested() && !(inputDone && scriptDone))
        stoppedBy = WaitForStopSignal(stopSignals, 20);
    stop = true;
    remoteClient.reset();
    emulator.Shutdown();
    std::cout.flush();
    // The reader threads may still wait for input: end without unwinding them.
    std::_Exit(stoppedBy ? 128 + stoppedBy : 0);
}
