// A process with one services manager on the fakes: writes its QVCreate
// status to <dir>/<id>.status, then waits for <dir>/release and closes. With
// a third argument "exit" it calls exit(0) instead, with the manager open.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "fakes.h"

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) return 100;
    const bool exitOpen = argc == 4 && std::string(argv[3]) == "exit";
    const std::filesystem::path dir = argv[1];
    fakes::Factory factory;
    CQVServicesMgr mgr(&factory);
    const QVStatus status = mgr.QVCreate();
    {
        std::ofstream out(dir / (std::string(argv[2]) + ".tmp"));
        out << status << "\n";
    }
    std::filesystem::rename(dir / (std::string(argv[2]) + ".tmp"), dir / (std::string(argv[2]) + ".status"));
    if (exitOpen) std::exit(0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (status == QV_OK && !std::filesystem::exists(dir / "release") && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    mgr.QVClose();
    return status == QV_OK ? 0 : 1;
}
