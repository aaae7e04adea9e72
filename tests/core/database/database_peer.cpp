// A second process for the database tests:
//   <mailbox> <path> <mode> [<count>]
// opens <count> (default 1) databases: <path> itself, or <path>1, <path>2 ...
// when <count> is given, in <mode>, and writes "<status> <generation>" of the
// last open to <mailbox>/opened. Then it answers the commands the test
// writes to <mailbox>/cmd-1, cmd-2 ... with <mailbox>/reply-1, reply-2 ...:
//   refresh   "<status> <generation>" after a refresh
//   changed   "1" when another process changed the database, else "0"
//   mark      raises the change counter; "0"
//   store <user> <finger>
//             stores a small Vask template; "<status>"
//   fingers <user>
//             "<status> <finger> ..." of the user's record
//   close     "<status>" of the close
//   die-holding table|users
//             takes the database lock and leaves half-done what a holder
//             killed at that moment would: its table entry naming a heap
//             generation that nobody made, or its heap's user list cut
//             off in the middle of a change; "0", then waits to be killed
//   exit      ends the process
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/database/database.h"
#include "plain_image_file.h"
#include "plat/clock.h"

namespace {

void Reply(const std::string& file, const std::string& text) {
    std::ofstream(file + ".part") << text;
    std::filesystem::rename(file + ".part", file);
}

std::string WaitForCommand(const std::string& file) {
    for (int i = 0; i < 3000; ++i) {
        std::ifstream in(file);
        std::string command;
        if (std::getline(in, command)) return command;
        plat::systemClock().sleep(5);
    }
    return "exit";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) return 2;
    const std::string mailbox = argv[1], narrow = argv[2];
    const auto mode = static_cast<uint16_t>(std::stoi(argv[3]));
    const int count = argc == 5 ? std::stoi(argv[4]) : 0;
    PlainImageFile file;
    std::vector<std::unique_ptr<CQVDatabase>> open;
    QVStatus status = QV_OK;
    for (int i = 0; i < std::max(count, 1) && status == QV_OK; ++i) {
        const std::string name = count ? narrow + std::to_string(i) : narrow;
        const std::u16string path(name.begin(), name.end());
        open.push_back(std::make_unique<CQVDatabase>(&file));
        status = open.back()->QVOpen(path.c_str(), mode, 0, nullptr, 0);
    }
    CQVDatabase& db = *open.back();
    Reply(mailbox + "/opened", std::to_string(status) + " " + std::to_string(db.QVGeneration()));
    for (int n = 1;; ++n) {
        std::istringstream line(WaitForCommand(mailbox + "/cmd-" + std::to_string(n)));
        std::string command, user;
        int finger = 0;
        line >> command >> user >> finger;
        const std::u16string userId(user.begin(), user.end());
        std::string answer = "0";
        if (command == "refresh") {
            const QVStatus refreshed = db.QVRefresh();
            answer = std::to_string(refreshed) + " " + std::to_string(db.QVGeneration());
        } else if (command == "changed") {
            answer = db.QVHasChanged() ? "1" : "0";
        } else if (command == "mark") {
            db.QVLock();
            db.QVMarkChanged();
            db.QVUnlock();
        } else if (command == "store") {
            const std::vector<uint8_t> data(348, uint8_t(finger));
            answer = std::to_string(db.QVStoreTemplate(userId.c_str(), uint16_t(finger), 256, data.data(),
                                                       uint32_t(data.size()), true));
        } else if (command == "fingers") {
            QVDBUserRecordReply reply{};
            answer = std::to_string(db.QVGetUserRecord(userId.c_str(), &reply));
            for (uint32_t i = 0; i < reply.fingerCount; ++i) answer += " " + std::to_string(reply.fingers[i]);
        } else if (command == "close") {
            answer = std::to_string(db.QVClose());
        } else if (command == "die-holding") {
            const std::u16string wide(narrow.begin(), narrow.end());
            QVDBContextEntry entry{};
            if (!db.QVLock() || !db.QVReadEntry(db.QVFindEntry(wide.c_str()), entry)) return 3;
            if (user == "table") {
                entry.generation += 5;
                CQVDBContext::QVMakeNames(entry.heapName, entry.mutexName, 0x7FFF);
                if (!db.QVWriteEntry(db.QVFindEntry(wide.c_str()), entry)) return 3;
            } else {
                db.QVNoteChanging(entry.databaseId);
                auto* header = reinterpret_cast<QVDatabaseHeader*>(db.QVHeap()->LMBase());
                header->users = {0, 0};
            }
            Reply(mailbox + "/reply-" + std::to_string(n), answer);
            for (;;) plat::systemClock().sleep(1000);
        } else {
            return 0;
        }
        Reply(mailbox + "/reply-" + std::to_string(n), answer);
    }
}
