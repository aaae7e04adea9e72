// The set-up program's sensor calls on the library's class, on an emulated
// board nobody has named: the unnamed sensor opened by its transport, named
// and turned through QVStoreSensorParams, then found and opened by that
// name; its record deleted again. Exit status 0 when every case holds.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "norvik51.hpp"

namespace {

int g_failures = 0;

void Expect(const char* what, long got, long expected) {
    std::printf("%s: %ld\n", what, got);
    if (got == expected) return;
    std::printf("FAIL %s: %ld, expected %ld\n", what, got, expected);
    ++g_failures;
}

// Every sensor name the library lists.
std::string Names(norvik51::CQVServicesMgr& manager) {
    std::string names;
    char name[254] = "";
    while (manager.QVGetNextSensorName(name) == QV_LIB_OK) names += std::string(names.empty() ? "" : ",") + name;
    return names;
}

QVSensorParams Named(const char* name, uint16_t rotation) {
    QVSensorParams params;
    std::memset(&params, 0, sizeof params);
    params.rotation = rotation;
    for (std::size_t i = 0; name[i] && i < 254; ++i) params.friendlyName[i] = uint16_t(uint8_t(name[i]));
    return params;
}

}  // namespace

int main() {
    {
        norvik51::CQVServicesMgr wizard;
        Expect("create", wizard.QVCreate(), QV_LIB_OK);
        Expect("no name yet", Names(wizard).empty(), 1);
        QVOpenSensorRequest request;
        std::memset(&request, 0, sizeof request);
        request.commType = QV_LIB_COMM_USB;
        request.accessMode = QV_LIB_ACCESS_SHARED;
        Expect("the unnamed USB sensor opens", wizard.QVOpenSpecifiedSensor(&request), QV_LIB_OK);
        Expect("exclusively", request.accessMode, QV_LIB_ACCESS_EXCLUSIVE);
        Expect("its device is named back", request.deviceName[0] != 0, 1);
        const QVSensorParams desk = Named("Desk", 180);
        Expect("named and turned", wizard.QVStoreSensorParams(&desk), QV_LIB_OK);
        Expect("close sensor", wizard.QVCloseSensor(), QV_LIB_OK);

        norvik51::CQVServicesMgr another;
        Expect("create another", another.QVCreate(), QV_LIB_OK);
        QVOpenSensorRequest next = request;
        std::memset(next.deviceName, 0, sizeof next.deviceName);
        Expect("no unnamed sensor is left", another.QVOpenSpecifiedSensor(&next) != QV_LIB_OK, 1);
        Expect("NULL request", another.QVOpenSpecifiedSensor(nullptr), QV_LIB_NULL_POINTER);
        next.commType = 7;
        Expect("an unknown transport", another.QVOpenSpecifiedSensor(&next), QV_LIB_INVALID_PARAMETER);
        Expect("close the other", another.QVClose(), QV_LIB_OK);
        Expect("close", wizard.QVClose(), QV_LIB_OK);
    }

    Expect("init", QVInit(), QV_LIB_OK);
    char name[254] = "";
    Expect("a named sensor is listed", QVGetNextSensorName(name), QV_LIB_OK);
    Expect("by the name given", std::strcmp(name, "Desk"), 0);
    Expect("opened by it", QVOpenSensor("Desk", QV_LIB_ACCESS_SHARED), QV_LIB_OK);
    Expect("close sensor", QVCloseSensor(), QV_LIB_OK);
    Expect("close", QVClose(), QV_LIB_OK);

    norvik51::CQVServicesMgr remover;
    Expect("create", remover.QVCreate(), QV_LIB_OK);
    Expect("open by the name", remover.QVOpenSensor("Desk", QV_LIB_ACCESS_EXCLUSIVE), QV_LIB_OK);
    Expect("its record deleted", remover.QVStoreSensorParams(nullptr), QV_LIB_OK);
    Expect("close sensor", remover.QVCloseSensor(), QV_LIB_OK);
    Expect("the name is gone", Names(remover).empty(), 1);
    Expect("close", remover.QVClose(), QV_LIB_OK);
    std::puts(g_failures == 0 ? "every case holds" : "FAIL: some cases do not hold");
    return g_failures != 0;
}
