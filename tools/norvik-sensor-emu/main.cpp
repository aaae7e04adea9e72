// norvik-sensor-emu: publishes emulated sensor boards for the stack to open,
// and takes commands for them on standard input, one a line.
#include <chrono>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "emu/board_host.h"
#include "plat/devio.h"

namespace {

void Usage(std::ostream& out) {
    out << "usage: norvik-sensor-emu [--no-input] [--verbose] --board usb:<device>:<family>[:key=value,...] [--board ...]\n"
                 "  --no-input: ignore standard input and serve until terminated\n"
                 "  --verbose: also print every register set and frame the host triggers\n"
                 "  family: plessor; settings: vid, pid, delay, word, rev, trip, service\n"
                 "  example: --board usb:QLUSB-0:plessor --board usb:QLUSB-1:plessor:pid=0xafe3\n"
                 "Boards are served in " << plat::DeviceDirectory() << " (NORVIK_DEVICE_DIR).\n"
                 "Commands on standard input: type help.\n";
}

}  // namespace

int main(int argc, char** argv) {
    emu::Emulator emulator(emu::Publishing::Socket);
    bool readInput = true;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            Usage(std::cout);
            return 0;
        }
        if (arg == "--verbose") {
            verbose = true;
            continue;
        }
        if (arg == "--no-input") {
            readInput = false;
            continue;
        }
        if (arg != "--board" || i + 1 == argc) {
            std::cerr << "norvik-sensor-emu: unexpected argument '" << arg << "'\n";
            Usage(std::cerr);
            return 2;
        }
        std::string why;
        if (!emulator.AddBoard(argv[++i], &why)) {
            std::cerr << "norvik-sensor-emu: board " << argv[i] << ": " << why << "\n";
            return 1;
        }
    }
    if (emulator.boardCount() == 0) {
        Usage(std::cerr);
        return 2;
    }
    // Board events arrive on the servers' threads; one lock keeps lines whole.
    static std::mutex printLock;
    for (std::size_t i = 0; i < emulator.boardCount(); ++i) {
        const std::string who = emulator.board(i).setup().device + ": ";
        emulator.board(i).usb().SetEventSink(
            [who](const std::string& line) {
                std::lock_guard guard(printLock);
                std::cout << who << line << std::endl;
            },
            verbose);
    }
    {
        std::lock_guard guard(printLock);
        std::cout << emulator.Execute("boards") << "ready" << std::endl;
    }
    if (!readInput) {
        // Serve until terminated; the servers run on their own threads.
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    for (std::string line; !emulator.quitRequested() && std::getline(std::cin, line);) {
        const std::string out = emulator.Execute(line);
        std::lock_guard guard(printLock);
        std::cout << out << std::flush;
    }
    return 0;
}
