// A process that owns a trace channel, for the process tests. Commands:
//   hold <file>           claim a slot, write its letter to <file>, and keep
//                         it until <file>.stop appears
//   claim                 claim a slot and leave; exit status 10 + slot index
//   exit                  claim a slot and return from main with it still open
//   write <count> <file>  trace <count> numbered lines, each one again after
//                         a pause when the heap had no room, then write <file>
// Exit status 3: no channel; 4: the viewer stopped reading; 2: bad command.
#include <filesystem>
#include <fstream>
#include <string>

#include "core/etrace.h"
#include "plat/clock.h"

namespace {

constexpr int kMaxRetriesPerLine = 20000;

void writeFile(const std::string& path, const std::string& text) {
    {
        std::ofstream out(path + ".tmp");
        out << text;
    }
    std::filesystem::rename(path + ".tmp", path);
}

int hold(const std::string& file) {
    CQVETrace* channel = QVCreateETrace();
    if (!channel) return 3;
    writeFile(file, std::string(1, channel->QVSlotLetter()));
    while (!std::filesystem::exists(file + ".stop")) plat::sleepMs(5);
    QVReleaseETrace();
    return 0;
}

int claim() {
    CQVETrace* channel = QVCreateETrace();
    if (!channel) return 3;
    const int status = 10 + (channel->QVSlotLetter() - 'A');
    QVReleaseETrace();
    return status;
}

int write(int count, const std::string& file) {
    CQVETrace* channel = QVCreateETrace();
    if (!channel) return 3;
    for (int i = 0; i < count; ++i) {
        for (int tries = 0;; ++tries) {
            if (tries == kMaxRetriesPerLine) return 4;
            const auto dropped = channel->QVCounts().dropped;
            channel->QVETraceInt(QV_TRACE_SENSOR_MGR, QV_TRACE_WARNING, "line", i);
            if (channel->QVCounts().dropped == dropped) break;
            plat::sleepMs(1);
        }
    }
    QVReleaseETrace();
    writeFile(file, "done");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "hold" && argc == 3) return hold(argv[2]);
    if (command == "claim" && argc == 2) return claim();
    if (command == "exit" && argc == 2) return QVCreateETrace() ? 0 : 3;
    if (command == "write" && argc == 4) return write(std::stoi(argv[2]), argv[3]);
    return 2;
}
