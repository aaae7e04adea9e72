// One client process of the sensor "Shared" on recording transports. Runs
// its steps in order and reports each as <dir>/<id>.<step> holding a status:
//   open:<mode>  open the sensor by name with that access mode
//   focus        wait for the sensor's focus
//   arbitrate    arbitrate once
//   yield        arbitrate every 10 ms until the focus is given up to a waiter
//   await:<file> wait until <dir>/<file> exists
//   hang         wait until killed
//   damage       take the heap's mutex, spoil the block and die holding it
//   close        delete the context
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/sensor/sensor_context.h"
#include "core/servicesmgr.h"
#include "fake_devices.h"

namespace {

std::filesystem::path g_dir;
std::string g_id;

void report(const std::string& step, int status) {
    const auto tmp = g_dir / (g_id + "." + step + ".tmp");
    std::ofstream(tmp) << status << "\n";
    std::filesystem::rename(tmp, g_dir / (g_id + "." + step));
}

bool await(const std::string& file) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(g_dir / file)) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 100;
    g_dir = argv[1];
    g_id = argv[2];
    sensortest::FakeDevices devices;
    auto context = std::make_unique<CQVSensorContext>(&devices);
    for (int i = 3; i < argc; ++i) {
        const std::string step = argv[i];
        if (step.rfind("open:", 0) == 0) {
            report("open", context->QVOpenSensorByFriendlyName(u"Shared", QV_COMM_USB_DRIVER,
                                                               static_cast<uint32_t>(std::stoul(step.substr(5)))));
        } else if (step == "focus") {
            report("focus", context->QVAcquireSensorFocus());
        } else if (step == "arbitrate") {
            report("arbitrate", context->QVArbitrateSensorFocus());
        } else if (step == "yield") {
            QVStatus result = QV_OK;
            for (int n = 0; n < 3000 && result != QV_FOCUS_GIVEN_UP; ++n) {
                result = context->QVArbitrateSensorFocus();
                if (result != QV_FOCUS_GIVEN_UP) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            report("yield", result);
        } else if (step.rfind("await:", 0) == 0) {
            if (!await(step.substr(6))) return 2;
        } else if (step == "hang") {
            for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
        } else if (step == "damage") {
            QVHANDLE mutex = nullptr;
            QVCreateNamedMutex(kQVSharedSensorContextHeapMutex, &mutex);
            QVWaitForMutex(mutex);
            QVSensorContextBlock* block = context->QVGetBlock();
            block->accessMode = 9;
            block->params.pdcLevel = 7;
            block->params.pdcFileDir[QV_MAX_PDC_DIR_BYTES - 1] = 'x';
            std::raise(SIGKILL);
        } else if (step == "close") {
            context.reset();
            report("closed", 0);
        } else {
            return 101;
        }
    }
    return 0;
}
