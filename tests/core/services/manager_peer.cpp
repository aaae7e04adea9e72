// A process with one services manager on the fakes: writes its QVCreate
// status to <dir>/<id>.status, then waits for <dir>/release and closes. A
// third argument changes the end: "exit" calls exit(0) with the manager
// open; "exit-stuck" does so with an operations manager that never ends; "exit-in-callback" opens the sensor, begins an acquisition with a
// callback that calls exit(7) on the first event, and ends with 100 when
// the process has not ended 20 s later; "again" waits for <dir>/again after
// a failed QVCreate, tries once more and writes that status to
// <dir>/<id>.again.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <unistd.h>

#include "access.h"
#include "fakes.h"

namespace {

namespace fs = std::filesystem;

void writeStatus(const fs::path& file, QVStatus status) {
    {
        std::ofstream out(fs::path(file).replace_extension(".tmp"));
        out << status << "\n";
    }
    fs::rename(fs::path(file).replace_extension(".tmp"), file);
}

void waitFor(const fs::path& file) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(file) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void exitFromCallback(void*, QVAPIMsg*) { std::exit(7); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) return 100;
    const std::string mode = argc == 4 ? argv[3] : "";
    const fs::path dir = argv[1];
    const std::string id = argv[2];
    fakes::Factory factory;
    factory.holdOpsExit = mode == "exit-stuck";
    CQVServicesMgr mgr(&factory);
    QVStatus status = mgr.QVCreate();
    writeStatus(dir / (id + ".status"), status);
    if (mode == "exit" || mode == "exit-stuck") std::exit(0);
    if (mode == "exit-in-callback") {
        if (mgr.QVOpenSensorW(u"Sensor 1", QV_ACCESS_SHARED) != QV_OK ||
            mgr.QVBeginAcquireImage(exitFromCallback, nullptr, 0, nullptr) != QV_OK)
            return 101;
        CQVServicesMgrAccess::queues(mgr).services->QVPostNewMsg(SEN_SVC_FINGER_ON, 0, 0, nullptr);
        std::this_thread::sleep_for(std::chrono::seconds(20));
        _exit(100);
    }
    if (mode == "again" && status != QV_OK) {
        waitFor(dir / "again");
        status = mgr.QVCreate();
        writeStatus(dir / (id + ".again"), status);
    }
    if (status == QV_OK) waitFor(dir / "release");
    mgr.QVClose();
    return status == QV_OK ? 0 : 1;
}
