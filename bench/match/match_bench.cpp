// Enrol and identify through a services manager of this stack, on an
// emulated board published in this process, on the real clock, the way a
// user meets them:
//
// - Plessor (96 x 96, 250 dpi) and Corvane (128 x 128, 250 dpi) with the
//   Vask matcher, Halvex (128 x 128, 500 dpi) with the M2 matcher;
// - a database of 10, 100 or 1000 users: the generated fingers the board
//   shows are enrolled through the stack, touch by touch, and the rest are
//   other generated fingers whose templates are filled in directly before
//   the stack opens the file (made with the family's adapter);
// - then each enrolled finger is touched anew and looked for among all of
//   them (identify), and verified once against its own template.
//
// Reported per family and size: enrolled fingers and touches per enrolment,
// the median of a touch's placed -> the stack's answer (next view or done)
// and of a whole enrolment (first placed -> done, the user's lifts between
// touches included);
// identify rank 1 named / another user / nobody; placed -> result median
// and 95th percentile of identify and verify. NORVIK_MATCH_FINGERS (10)
// and NORVIK_MATCH_ROUNDS (2) set the fingers and the touches of each.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/apimsg.h"
#include "core/database/database.h"
#include "core/matcher/m2_matcher.h"
#include "core/ops_records.h"
#include "core/envelope/record_envelope.h"
#include "core/servicesmgr.h"
#include "core/matcher/vask_matcher.h"
#include "emu/board_host.h"
#include "emu/fingergen.h"
#include "emu/image_source.h"
#include "stack/manager_factory.h"
#include "testsupport/impression_item.h"
#include "testsupport/sandbox.h"

namespace {

struct Family {
    const char* board;
    uint16_t side;
    uint16_t dpi;
    bool m2;
};
constexpr Family kFamilies[] = {
    {"plessor", 96, 250, false},
    {"corvane", 128, 250, false},
    {"halvex", 128, 500, true},
};

// Other users are other masters than the board's fingers (1 .. fingers).
constexpr uint32_t kOtherFingerBase = 1000;
constexpr uint32_t kExtraHeap = 12000000;  // 1000 composite templates and their records
constexpr uint32_t kM2OtherViews = 5;

uint32_t EnvCount(const char* name, uint32_t fallback) {
    const char* text = std::getenv(name);
    const long value = text ? std::strtol(text, nullptr, 10) : 0;
    return value > 0 ? static_cast<uint32_t>(value) : fallback;
}

struct Events {
    CQVServicesMgr* manager = nullptr;
    std::atomic<int> nextView{0};
    std::atomic<int> done{0};
    std::atomic<int> timeout{0};
    std::atomic<int> fingerOff{0};
};

void OnEvent(void* context, QVAPIMsg* event) {
    auto* events = static_cast<Events*>(context);
    switch (event->type) {
        case QV_API_MSG_LIFT_AND_REPLACE:
        case QV_API_MSG_CORE_NOT_FOUND: ++events->nextView; break;
        case QV_API_MSG_ENROLL_DONE:
        case QV_API_MSG_IDENTIFY_DONE:
        case QV_API_MSG_VERIFY_DONE: ++events->done; break;
        case QV_API_MSG_TIMEOUT:
            ++events->timeout;
            ++events->done;
            break;
        case QV_API_MSG_FINGER_OFF: ++events->fingerOff; break;
        default: break;
    }
    events->manager->QVReleaseMessage(event);
}

template <typename Done>
bool AwaitUntil(Done done, int ms) {
    for (int i = 0; i < ms / 2 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return done();
}

// Lifts the finger and waits until the stack has seen it go (its finger-off
// notice) and has polled the board and found it empty, so that the next
// touch is a touch of its own: a finger put back sooner is the same touch.
void LiftAndAwaitEmpty(emu::Board& board, Events& events) {
    const int off = events.fingerOff.load();
    const uint64_t empty = board.stats().triggersWithoutFinger;
    board.LiftFinger();
    AwaitUntil([&] { return events.fingerOff.load() > off; }, 4000);
    AwaitUntil([&] { return board.stats().triggersWithoutFinger > empty; }, 4000);
}

double Percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(share * double(values.size() - 1) + 0.5))];
}

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

using Template = std::vector<uint8_t>;

Template VaskTemplateOf(const emu::Impression& impression) {
    CQVVaskMatcher matcher;
    Template made(kQVVaskFullTemplateBytes);
    QVTemplateTarget target{{0, 0, 0, 0, made.data()}, kQVVaskFullTemplateBytes};
    QVImageQuality quality{};
    if (matcher.CreateReferenceTemplate(testsupport::ImageItemOf(impression).get(), nullptr, &quality, &target) !=
        QV_OK)
        return {};
    return made;
}

// A composite template of several impressions, as an enrolment builds it.
Template M2TemplateOf(CQVM2Matcher& matcher, emu::FingerGenerator& generator, uint32_t finger,
                      const emu::SensorGeometry& geometry) {
    Template current(11000), final(11000);
    QVEnrollViewRecord view{}, made{};
    made.templateData.data = final.data();
    made.templateCapacity = static_cast<uint32_t>(final.size());
    view.templateData.data = current.data();
    view.templateCapacity = static_cast<uint32_t>(current.size());
    for (uint32_t touch = 0; touch < kM2OtherViews; ++touch) {
        view.view = static_cast<uint16_t>(touch);
        const auto item =
            testsupport::ImageItemOf(generator.impression(finger, touch, geometry, emu::Placement::Aimed));
        if (matcher.UpdateEnrollTemplate(item.get(), nullptr, &view, &made, nullptr) != QV_OK) return {};
    }
    final.resize(made.templateData.length);
    return final;
}

// The templates of the other users of a family, made once for the largest
// database.
const std::vector<Template>& OtherTemplates(const Family& family, uint32_t count) {
    static std::vector<Template> made[std::size(kFamilies)];
    static emu::FingerGenerator generator(29);
    std::vector<Template>& list = made[&family - kFamilies];
    std::unique_ptr<CQVM2Matcher> m2;
    if (family.m2) m2 = std::make_unique<CQVM2Matcher>();
    const emu::SensorGeometry geometry{family.side, family.side, family.dpi};
    while (list.size() < count) {
        const auto finger = kOtherFingerBase + static_cast<uint32_t>(list.size());
        Template one = family.m2 ? M2TemplateOf(*m2, generator, finger, geometry)
                                 : VaskTemplateOf(generator.impression(finger, 0, geometry, emu::Placement::Aimed));
        if (one.empty()) std::abort();
        list.push_back(std::move(one));
    }
    return list;
}

struct Enrolment {
    bool enrolled = false;
    int touches = 0;
    Template enveloped;
    std::vector<double> touchMs;  // each touch: placed -> the stack's answer (next view or done)
    double totalMs = 0;           // first placed -> done, the lifts between touches included
};

Enrolment EnrolFinger(CQVServicesMgr& manager, Events& events, emu::Board& board, const std::string& user) {
    Enrolment result;
    const int done = events.done.load();
    uint32_t templateSize = 0;
    if (manager.QVBeginEnroll(OnEvent, &events, user.c_str(), 1, 0, &templateSize) != QV_OK) return result;
    // A user gives up after twelve touches.
    using Clock = std::chrono::steady_clock;
    const auto first = Clock::now();
    while (events.done.load() == done && result.touches < 12) {
        const int views = events.nextView.load();
        const auto placed = Clock::now();
        board.PlaceFinger();
        ++result.touches;
        AwaitUntil([&] { return events.nextView.load() != views || events.done.load() != done; }, 6000);
        const auto answered = Clock::now();
        result.touchMs.push_back(std::chrono::duration<double, std::milli>(answered - placed).count());
        if (events.done.load() != done)
            result.totalMs = std::chrono::duration<double, std::milli>(answered - first).count();
        LiftAndAwaitEmpty(board, events);
    }
    if (events.done.load() == done) {
        manager.QVAbortTransaction();
        return result;
    }
    result.enveloped.resize(templateSize);
    std::vector<uint8_t> image(manager.QVGetImageItemSize());
    QVEnrollResult made{};
    made.size = sizeof(made);
    made.templateBuffer = result.enveloped.data();
    made.imageBuffer = image.data();
    result.enrolled = manager.QVEndEnroll(&made) == QV_OK;
    result.enveloped.resize(result.enrolled ? made.templateLength : 0);
    return result;
}

void BM_EnrolAndIdentify(benchmark::State& state) {
    const Family& family = kFamilies[state.range(0)];
    const auto users = static_cast<uint32_t>(state.range(1));
    const uint32_t fingers = std::min(EnvCount("NORVIK_MATCH_FINGERS", 10), users);
    const uint32_t rounds = EnvCount("NORVIK_MATCH_ROUNDS", 2);
    state.SetLabel(std::string(family.board) + (family.m2 ? " M2" : " Vask"));

    const std::string path = testsupport::sandboxDir() + "/match-bench-" + family.board + "-" +
                             std::to_string(users) + ".dat";
    {
        CQVDatabase db;
        if (db.QVOpenOrCreate(Wide(path).c_str(), QV_DB_ACCESS_SHARED, kExtraHeap, nullptr, 0) != QV_OK) std::abort();
        const auto& others = OtherTemplates(family, users - fingers);
        const uint32_t type = family.m2 ? QV_TEMPLATE_M2_REFERENCE : QV_TEMPLATE_VASK_FULL_REFERENCE;
        for (uint32_t u = 0; u < users - fingers; ++u) {
            const bool last = u + 1 == users - fingers;
            if (db.QVStoreTemplate(Wide("user" + std::to_string(u)).c_str(), 1, type, others[u].data(),
                                   static_cast<uint32_t>(others[u].size()), last) != QV_OK)
                std::abort();
        }
        db.QVClose();
    }

    emu::Emulator emulator{emu::Publishing::InProcess};
    std::string why;
    if (!emulator.AddBoard(std::string("usb:QLUSB-0:") + family.board, &why)) std::abort();
    emu::Board& board = emulator.board(0).board();
    std::vector<std::shared_ptr<emu::ImageSource>> sources;
    for (uint32_t f = 0; f < fingers; ++f) sources.push_back(emu::MakeSyntheticFingerSource(1 + f, family.dpi));
    board.SetImageSource(sources[0]);
    CQVStackManagerFactory factory;
    CQVServicesMgr manager(&factory);
    Events events;
    events.manager = &manager;
    if (manager.QVCreate() != QV_OK || manager.QVOpenSensor(nullptr, QV_ACCESS_SHARED) != QV_OK ||
        manager.QVOpenDatabaseW(Wide(path).c_str(), 1, kExtraHeap, nullptr, 0) != QV_OK)
        std::abort();

    std::vector<Enrolment> enrolments;
    int touches = 0;
    for (uint32_t f = 0; f < fingers; ++f) {
        board.SetImageSource(sources[f]);
        enrolments.push_back(EnrolFinger(manager, events, board, "finger" + std::to_string(f)));
        touches += enrolments.back().touches;
        std::fprintf(stderr, "%s %u users: finger %u %s in %d touches\n", family.board, users, f,
                     enrolments.back().enrolled ? "enrolled" : "refused", enrolments.back().touches);
    }

    std::vector<double> identify, verify;
    int own = 0, other = 0, nobody = 0, failed = 0, verified = 0;
    for (auto _ : state) {
        for (uint32_t round = 0; round < rounds; ++round) {
            for (uint32_t f = 0; f < fingers; ++f) {
                if (!enrolments[f].enrolled) continue;
                board.SetImageSource(sources[f]);
                const int done = events.done.load();
                if (manager.QVBeginIdentify(OnEvent, &events) != QV_OK) std::abort();
                const auto placed = std::chrono::steady_clock::now();
                board.PlaceFinger();
                const bool answered = AwaitUntil([&] { return events.done.load() > done; }, 15000);
                const auto answeredAt = std::chrono::steady_clock::now();
                QVIdentifyResult found{};
                found.size = sizeof(found);
                const QVStatus status = answered ? manager.QVEndIdentify(&found) : QVStatus{QV_TIMEOUT};
                if (!answered) manager.QVAbortTransaction();
                LiftAndAwaitEmpty(board, events);
                const double ms = std::chrono::duration<double, std::milli>(answeredAt - placed).count();
                identify.push_back(ms);
                if (status == QV_MATCH)
                    (std::string(found.userId) == "finger" + std::to_string(f) ? own : other) += 1;
                else if (status == QV_NO_MATCH)
                    ++nobody;
                else
                    ++failed;
                std::fprintf(stderr, "%s %u users: identify finger %u: %.0f ms, status %d, user '%s', score %u\n",
                             family.board, users, f, ms, int{status}, found.userId, unsigned{found.match.bestScore});
            }
        }
        for (uint32_t f = 0; f < fingers; ++f) {
            if (!enrolments[f].enrolled) continue;
            board.SetImageSource(sources[f]);
            const int done = events.done.load();
            const uint8_t* templates[] = {enrolments[f].enveloped.data()};
            if (manager.QVBeginVerify(OnEvent, &events, templates, 1) != QV_OK) std::abort();
            const auto placed = std::chrono::steady_clock::now();
            board.PlaceFinger();
            const bool answered = AwaitUntil([&] { return events.done.load() > done; }, 15000);
            const auto answeredAt = std::chrono::steady_clock::now();
            QVVerifyResult result{};
            result.size = sizeof(result);
            const QVStatus status = answered ? manager.QVEndVerify(&result, nullptr) : QVStatus{QV_TIMEOUT};
            if (!answered) manager.QVAbortTransaction();
            LiftAndAwaitEmpty(board, events);
            verify.push_back(std::chrono::duration<double, std::milli>(answeredAt - placed).count());
            verified += status == QV_MATCH;
        }
        state.SetIterationTime(Percentile(identify, 0.5) / 1000);
    }
    manager.QVCloseDatabase();
    manager.QVClose();

    int enrolled = 0;
    std::vector<double> enrolTouch, enrolTotal;
    for (const Enrolment& e : enrolments) {
        enrolled += e.enrolled;
        enrolTouch.insert(enrolTouch.end(), e.touchMs.begin(), e.touchMs.end());
        if (e.enrolled) enrolTotal.push_back(e.totalMs);
    }
    state.counters["fingers"] = fingers;
    state.counters["enrolled"] = enrolled;
    state.counters["touches_per_enrol"] = fingers ? double(touches) / fingers : 0;
    state.counters["enrol_touch_median_ms"] = Percentile(enrolTouch, 0.5);
    state.counters["enrol_median_ms"] = Percentile(enrolTotal, 0.5);
    state.counters["named"] = own;
    state.counters["other_user"] = other;
    state.counters["nobody"] = nobody;
    state.counters["failed"] = failed;
    state.counters["identify_median_ms"] = Percentile(identify, 0.5);
    state.counters["identify_p95_ms"] = Percentile(identify, 0.95);
    state.counters["verified"] = verified;
    state.counters["verify_median_ms"] = Percentile(verify, 0.5);
    state.counters["verify_p95_ms"] = Percentile(verify, 0.95);
}
BENCHMARK(BM_EnrolAndIdentify)
    ->ArgNames({"family", "users"})
    ->ArgsProduct({{0, 1, 2}, {10, 100, 1000}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
