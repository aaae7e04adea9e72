// Finger placed -> identify result, through a services manager of this
// stack on an emulated Plessor board (96 x 96, 250 dpi) published in this
// process, on the real clock, against a database of 10, 100 or 1000
// enrolled fingers with the Vask matcher.
//
// The database file is filled directly before the stack opens it, one full
// template per user made through the Vask adapter from impressions of
// generated fingers (100 masters, several placements each beyond 100 users,
// every placement its own user); then the finger the board shows is enrolled
// through the stack as user 0.
// Each iteration is one touch: an identify begins, the finger is placed, the
// result is taken and the finger is lifted. Reported: median and 95th
// percentile of placed -> result, and how many touches named user 0, another
// user, or nobody.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/apimsg.h"
#include "core/database.h"
#include "core/ops_records.h"
#include "core/servicesmgr.h"
#include "core/vask_matcher.h"
#include "emu/board_host.h"
#include "emu/fingergen.h"
#include "emu/image_source.h"
#include "stack/manager_factory.h"
#include "testsupport/impression_item.h"
#include "testsupport/sandbox.h"

namespace {

constexpr uint32_t kBoardFinger = 7;
constexpr uint32_t kMasters = 100;
constexpr uint16_t kSide = 96;
constexpr uint32_t kExtraHeap = 4000000;  // 1000 templates and their records

struct Events {
    CQVServicesMgr* manager = nullptr;
    std::atomic<int> nextView{0};
    std::atomic<int> done{0};
    std::atomic<int> fingerOff{0};
};

void OnEvent(void* context, QVAPIMsg* event) {
    auto* events = static_cast<Events*>(context);
    switch (event->type) {
        case QV_API_MSG_LIFT_AND_REPLACE:
        case QV_API_MSG_CORE_NOT_FOUND: ++events->nextView; break;
        case QV_API_MSG_ENROLL_DONE:
        case QV_API_MSG_IDENTIFY_DONE:
        case QV_API_MSG_TIMEOUT: ++events->done; break;
        case QV_API_MSG_FINGER_OFF: ++events->fingerOff; break;
        default: break;
    }
    events->manager->QVReleaseMessage(event);
}

bool AwaitCount(const std::atomic<int>& counter, int value) {
    for (int i = 0; i < 5000 && counter.load() < value; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return counter.load() >= value;
}

// Until the stack has polled the board and found no finger (bounded).
void AwaitLiftSeen(emu::Board& board, uint64_t emptyTriggers) {
    for (int i = 0; i < 2000 && board.stats().triggersWithoutFinger <= emptyTriggers; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

double Percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(share * double(values.size() - 1) + 0.5))];
}

std::u16string UserOf(uint32_t user) {
    const std::string id = "user" + std::to_string(user);
    return std::u16string(id.begin(), id.end());
}

// The templates of users 1 .. count-1, made once for the largest database.
const std::vector<std::vector<uint8_t>>& OtherTemplates(uint32_t count) {
    static std::vector<std::vector<uint8_t>> made;
    static emu::FingerGenerator generator(29);
    CQVVaskMatcher matcher;
    while (made.size() + 1 < count) {
        const auto n = static_cast<uint32_t>(made.size());
        const emu::Impression impression = generator.impression(n % kMasters, n / kMasters, {kSide, kSide, 250});
        std::vector<uint8_t> buffer(kQVVaskFullTemplateBytes);
        QVTemplateTarget target{{0, 0, 0, 0, buffer.data()}, kQVVaskFullTemplateBytes};
        QVImageQuality quality{};
        if (matcher.CreateReferenceTemplate(testsupport::ImageItemOf(impression).get(), nullptr, &quality, &target) !=
            QV_OK)
            std::abort();
        made.push_back(std::move(buffer));
    }
    return made;
}

// User 0 enrolled through the stack from touches of the board's finger.
bool EnrolBoardFinger(CQVServicesMgr& manager, Events& events, emu::Board& board) {
    const int done = events.done.load();
    uint32_t templateSize = 0;
    if (manager.QVBeginEnroll(OnEvent, &events, "user0", 1, 3, &templateSize) != QV_OK) return false;
    for (int touch = 0; events.done.load() == done && touch < 8; ++touch) {
        const int views = events.nextView.load();
        board.PlaceFinger();
        for (int i = 0; i < 2000 && events.nextView.load() == views && events.done.load() == done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const int off = events.fingerOff.load();
        const uint64_t emptyTriggers = board.stats().triggersWithoutFinger;
        board.LiftFinger();
        if (events.done.load() == done)
            AwaitCount(events.fingerOff, off + 1);
        else
            AwaitLiftSeen(board, emptyTriggers);
    }
    return events.done.load() > done && manager.QVEndEnroll(nullptr) == QV_OK;
}

void BM_FingerPlacedToIdentifyResult(benchmark::State& state) {
    const auto users = static_cast<uint32_t>(state.range(0));
    const std::shared_ptr<emu::ImageSource> source = emu::MakeSyntheticFingerSource(kBoardFinger, 250);
    const std::string path = testsupport::sandboxDir() + "/match-bench-" + std::to_string(users) + ".dat";
    const std::u16string widePath(path.begin(), path.end());
    {
        CQVDatabase db;
        if (db.QVOpenOrCreate(widePath.c_str(), QV_DB_ACCESS_SHARED, kExtraHeap, nullptr, 0) != QV_OK) std::abort();
        const auto& others = OtherTemplates(users);
        for (uint32_t u = 1; u < users; ++u)
            if (db.QVStoreTemplate(UserOf(u).c_str(), 1, QV_TEMPLATE_VASK_FULL_REFERENCE, others[u - 1].data(),
                                   kQVVaskFullTemplateBytes, u + 1 == users) != QV_OK)
                std::abort();
        db.QVClose();
    }

    emu::Emulator emulator{emu::Publishing::InProcess};
    std::string why;
    if (!emulator.AddBoard("usb:QLUSB-0:plessor", &why)) std::abort();
    emu::Board& board = emulator.board(0).board();
    board.SetImageSource(source);
    CQVStackManagerFactory factory;
    CQVServicesMgr manager(&factory);
    Events events;
    events.manager = &manager;
    if (manager.QVCreate() != QV_OK || manager.QVOpenSensor(nullptr, QV_ACCESS_SHARED) != QV_OK ||
        manager.QVOpenDatabaseW(widePath.c_str(), 1, kExtraHeap, nullptr, 0) != QV_OK)
        std::abort();
    if (!EnrolBoardFinger(manager, events, board)) {
        state.SkipWithError("the board's finger could not be enrolled");
        return;
    }

    std::vector<double> latencies;
    int own = 0, other = 0, nobody = 0, failed = 0;
    for (auto _ : state) {
        const int done = events.done.load();
        if (manager.QVBeginIdentify(OnEvent, &events) != QV_OK) std::abort();
        const auto placed = std::chrono::steady_clock::now();
        board.PlaceFinger();
        const bool answered = AwaitCount(events.done, done + 1);
        const auto answeredAt = std::chrono::steady_clock::now();
        QVIdentifyResult found{};
        found.size = sizeof(found);
        const QVStatus status = answered ? manager.QVEndIdentify(&found) : QVStatus{QV_TIMEOUT};
        const uint64_t emptyTriggers = board.stats().triggersWithoutFinger;
        board.LiftFinger();
        const double ms = std::chrono::duration<double, std::milli>(answeredAt - placed).count();
        state.SetIterationTime(ms / 1000);
        latencies.push_back(ms);
        if (status == QV_MATCH)
            (std::string(found.userId) == "user0" ? own : other) += 1;
        else if (status == QV_NO_MATCH)
            ++nobody;
        else
            ++failed;
        std::fprintf(stderr, "%u users, touch %zu: %.0f ms, status %d, user '%s'\n", users, latencies.size(), ms,
                     int{status}, found.userId);
        // The next touch comes once the stack has seen this one lifted.
        AwaitLiftSeen(board, emptyTriggers);
    }
    manager.QVCloseDatabase();
    manager.QVClose();
    state.counters["median_ms"] = Percentile(latencies, 0.5);
    state.counters["p95_ms"] = Percentile(latencies, 0.95);
    state.counters["own_user"] = own;
    state.counters["other_user"] = other;
    state.counters["nobody"] = nobody;
    state.counters["failed"] = failed;
}
BENCHMARK(BM_FingerPlacedToIdentifyResult)
    ->ArgName("users")
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
