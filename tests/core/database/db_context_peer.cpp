// A second process for the context-table tests:
//   hold <path> <mode> <ready file>   register one opener of generation 1 of
//                                     <path> in <mode>, write <ready file>,
//                                     and wait to be killed
// Exit status 0 is success; each failed step has its own status.
#include <fstream>
#include <string>

#include "core/database/db_context.h"
#include "plat/clock.h"

int main(int argc, char** argv) {
    if (argc != 5 || std::string(argv[1]) != "hold") return 2;
    const std::string narrow = argv[2];
    const std::u16string path(narrow.begin(), narrow.end());
    CQVDBContext table;
    if (!table.QVIsTableOpen()) return 10;
    char16_t heapName[kQVDBNameChars], mutexName[kQVDBNameChars];
    const uint32_t id = table.QVNewDatabaseId(heapName, mutexName);
    if (table.QVRegisterOpen(path.c_str(), 1, static_cast<uint16_t>(std::stoi(argv[3])), id, 4096) == nullptr)
        return 11;
    std::ofstream(argv[4]) << "ready";
    for (;;) plat::systemClock().sleep(1000);
}
