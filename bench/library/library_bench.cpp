// The database calls of the sensor library as a program makes them, on a
// database of 1000 users with 2 fingers each, written beforehand with the
// database itself: the list of every user, and one user's details.
#include <benchmark/benchmark.h>

#include <string>

#include "library_bench_db.h"
#include "norvik51.h"

namespace {

constexpr char kPath[] = "C:\\Bench\\Library.qvd";
constexpr char16_t kWidePath[] = u"C:\\Bench\\Library.qvd";
constexpr uint32_t kUsers = 1000;
constexpr uint16_t kFingers = 2;

// The library open on the written database for the whole run.
bool Opened() {
    static const bool opened = WriteBenchDatabase(kWidePath, kUsers, kFingers) && QVInit() == QV_LIB_OK &&
                               QVOpenDatabase(kPath, QV_LIB_ACCESS_SHARED, 4u << 20, nullptr, 0) == QV_LIB_OK;
    return opened;
}

void BM_ListOfAllUsers(benchmark::State& state) {
    if (!Opened()) return state.SkipWithError("no database");
    for (auto _ : state) {
        QVUserList* list = QVGetListOfAllUsers();
        if (!list || list->count != kUsers) return state.SkipWithError("wrong list");
        QVReleaseUserList(list);
    }
    state.counters["users"] = kUsers;
}
BENCHMARK(BM_ListOfAllUsers)->Unit(benchmark::kMillisecond);

void BM_UserInfo(benchmark::State& state) {
    if (!Opened()) return state.SkipWithError("no database");
    const std::string id = BenchUserId(kUsers - 1);
    for (auto _ : state) {
        QVUserInfo info{};
        info.size = sizeof info;
        if (QVGetUserInfo(id.c_str(), &info) != QV_LIB_OK || info.fingerCount != kFingers)
            return state.SkipWithError("no details");
    }
}
BENCHMARK(BM_UserInfo)->Unit(benchmark::kMicrosecond);

}  // namespace
